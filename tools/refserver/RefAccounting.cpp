/*
 * Appends one tab-separated line per request to an accounting file, taking the action and the file
 * position out of the task text by pattern instead of parsing it as XML. Open has to come first:
 * until it succeeds, Record returns without writing. The mutex covers swapping the file and
 * writing to it, while each line is put together before the lock is taken.
 */
#include "tools/refserver/RefAccounting.h"

#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace refserver {

namespace {

// The leading \b keeps a name from matching the end of a longer one: "name" is not found inside
// "file_name", since the underscore counts as a word character. A missing attribute gives an empty
// string.
QString attributeOf(const QString &task, const QString &name)
{
    // The client writes `offset = "N"` with blanks around the equals sign.
    const QRegularExpression pattern(QStringLiteral("\\b%1\\s*=\\s*\"([^\"]*)\"").arg(name));
    return pattern.match(task).captured(1);
}

} // namespace

TRefAccounting::~TRefAccounting()
{
    if (FFile)
        std::fclose(FFile);
}

void TRefAccounting::Open(const QString &path)
{
    std::lock_guard lock(FLock);
    std::FILE *file = std::fopen(path.toLocal8Bit().constData(), "a");
    if (!file)
        throw std::runtime_error("cannot open " + path.toStdString() + ": " + std::strerror(errno));
    // The old file is closed only once the new one is open, so a failed Open leaves the accounting
    // going to the old file.
    if (FFile)
        std::fclose(FFile);
    FFile = file;
}

void TRefAccounting::Record(const std::string &APeer, const QString &AMethod, const QString &ATask,
                            size_t ARequestBytes, size_t AAnswerBytes)
{
    if (!FFile)
        return;
    QString action = attributeOf(ATask, QStringLiteral("action"));
    QString file = QStringLiteral("-");
    // For file_name = "a.dll" and offset = "4096" the field becomes "a.dll@4096".
    if (action == QLatin1String("get_file"))
        file = attributeOf(ATask, QStringLiteral("file_name")) + QLatin1Char('@') + attributeOf(ATask, QStringLiteral("offset"));
    if (action.isEmpty())
        action = QStringLiteral("-");
    const QByteArray line = QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\n")
                                .arg(QString::fromStdString(APeer), AMethod.isEmpty() ? QStringLiteral("-") : AMethod,
                                     action)
                                .arg(ARequestBytes)
                                .arg(AAnswerBytes)
                                .arg(file)
                                .toUtf8();
    std::lock_guard lock(FLock);
    std::fwrite(line.constData(), 1, size_t(line.size()), FFile);
    std::fflush(FFile);
}

} // namespace refserver
