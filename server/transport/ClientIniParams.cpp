/*
 * Merges the connection settings file into one sorted list of lines, answers lookups by name from
 * it and words messages about where a setting stands. Lookups go through ClientParams, which loads
 * the list under a mutex on first use and keeps it until ResetClientParams drops it. The
 * describing functions build their own TMemIniFile from the name they are given and do not consult
 * the cached list.
 */
#include "server/transport/ClientIniParams.h"

#include "common/MemIniFile.h"
#include "common/TextEncoding.h"
#include "common/VarsInit.h"
#include "platform/FileSystem.h"

#include <QFile>

#include <mutex>
#include <optional>

namespace {

struct TClientParamsStore {
    std::mutex Lock;
    // No value means not loaded yet; an empty list counts as loaded and is not read again.
    std::optional<QStringList> List;
};

TClientParamsStore &store()
{
    static TClientParamsStore s;
    return s;
}

// Compares whole lines, value included: "Host=A" equals "host=a", while "Host=A" and "Host=B" are
// different entries.
int compareLines(const QString &a, const QString &b)
{
    return QString::localeAwareCompare(a.toCaseFolded(), b.toCaseFolded());
}

// Sorted insertion that ignores a line equal to one present.
void addSorted(QStringList &AList, const QString &ALine)
{
    // Binary search, so AList must already be in compareLines order. Adding "b=2" to {"a=1",
    // "c=3"} narrows 0..2 to 0..1 and then 1..1, and inserts at 1.
    qsizetype lo = 0, hi = AList.size();
    while (lo < hi) {
        const qsizetype mid = (lo + hi) / 2;
        const int c = compareLines(AList.at(mid), ALine);
        if (c == 0)
            return;
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    AList.insert(lo, ALine);
}

QString nameOf(const QString &ALine)
{
    const qsizetype eq = ALine.indexOf(QLatin1Char('='));
    return eq < 0 ? ALine : ALine.left(eq);
}

QString valueIn(const QStringList &AList, const QString &AName)
{
    for (const QString &line : AList) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Lines without "=" never match. The first "=" ends the name, so "a=b=c" gives "b=c" for
        // "a".
        if (eq >= 0 && QStringView(line).left(eq).compare(AName, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1);
    }
    return QString();
}

// The lines of a settings file that has no sections at all.
QStringList fileLines(const QString &AFileName)
{
    QFile file(platform::FileSystem::NativePath(AFileName));
    // A file that cannot be opened gives the same empty list as an empty one.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    TTextEncoding encoding = TTextEncoding::UTF8;
    int mark = 0;
    DetectByteOrderMark(bytes, encoding, mark);
    // The mark is cut off before decoding so that it does not become part of the first line's
    // name.
    const QString text = DecodeText(QByteArrayView(bytes).sliced(mark), encoding);
    QStringList lines;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        // Trimming also removes the "\r" that splitting at "\n" leaves on lines ending in CRLF.
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            lines.append(trimmed);
    }
    return lines;
}

} // namespace

void LoadClientParams(QStringList &AList)
{
    AList.clear();
    const QString fileName = Vars().IniFileName;
    if (fileName.isEmpty())
        return;
    const TMemIniFile ini(fileName);
    if (ini.ReadSections().isEmpty()) {
        for (const QString &line : fileLines(fileName))
            addSorted(AList, line);
        return;
    }
    for (const QString &line : ini.ReadSectionValues(QStringLiteral("COMMON")))
        addSorted(AList, line);
    for (const QString &line : ini.ReadSectionValues(QStringLiteral("SERVER")))
        addSorted(AList, line);
    // Looked up in the merged list, so COMMON can supply the mode as well as SERVER.
    QString mode = valueIn(AList, QStringLiteral("ServerMode")).toUpper();
    if (mode.isEmpty() && ini.SectionExists(QStringLiteral("CORBA"))) {
        mode = QStringLiteral("CORBA");
        // An empty ServerMode entry would be found first; it gives way.
        AList.removeIf([](const QString &line) {
            return nameOf(line).compare(QLatin1String("ServerMode"), Qt::CaseInsensitive) == 0;
        });
        addSorted(AList, QStringLiteral("ServerMode=") + mode);
    }
    if (!mode.isEmpty()) {
        for (const QString &line : ini.ReadSectionValues(mode))
            addSorted(AList, line);
    }
}

const QStringList &ClientParams()
{
    TClientParamsStore &s = store();
    std::lock_guard lock(s.Lock);
    // If loading throws, List stays unset and the next call tries again.
    if (!s.List) {
        QStringList list;
        LoadClientParams(list);
        s.List = std::move(list);
    }
    // The reference outlives the lock and points into the store, so it must not be used after
    // ResetClientParams.
    return *s.List;
}

QString GetClientParam(const QString &AName)
{
    return valueIn(ClientParams(), AName);
}

QString DescribeClientSetting(const QString &AIniName, const QString &ASection, const QString &AName)
{
    const TMemIniFile ini(AIniName);
    QString section = ASection;
    if (section.isEmpty()) {
        QStringList sections{QStringLiteral("COMMON"), QStringLiteral("SERVER")};
        const QString mode = ini.ReadString(QStringLiteral("SERVER"), QStringLiteral("ServerMode"), QString());
        sections << (mode.isEmpty() ? QStringLiteral("CORBA") : mode.toUpper());
        for (const QString &candidate : sections) {
            // The first section holding the key wins. When none does, section stays empty and the
            // text names only the file and the key.
            if (ini.ValueExists(candidate, AName)) {
                section = candidate;
                break;
            }
        }
    }
    const bool set = !section.isEmpty() && ini.ValueExists(section, AName);
    return ClientSettingText(AIniName, section, AName, set ? ini.ReadString(section, AName, QString()) : QString());
}

QString ClientSettingText(const QString &AIniName, const QString &ASection, const QString &AName,
                          const QString &AValue)
{
    QString text = QStringLiteral("файл ") + platform::FileSystem::NativePath(AIniName);
    if (!ASection.isEmpty())
        text += QStringLiteral(", раздел [%1]").arg(ASection);
    text += QStringLiteral(", ключ ") + AName;
    // Null and empty differ here: null reads as not set, while an empty non-null value is printed
    // between the quotes.
    if (AValue.isNull())
        return text + QStringLiteral(" не задан");
    return text + QStringLiteral(", значение «%1»").arg(AValue);
}

QString UnknownServerModeNote(const QString &AIniName)
{
    const TMemIniFile ini(AIniName);
    const QString mode = ini.ReadString(QStringLiteral("SERVER"), QStringLiteral("ServerMode"), QString()).trimmed();
    // Surrounding blanks and case are ignored: " http " gives no note, "HTPP" does. An unset mode
    // is not treated as unknown.
    if (mode.isEmpty() || mode.compare(QLatin1String("CORBA"), Qt::CaseInsensitive) == 0
        || mode.compare(QLatin1String("HTTP"), Qt::CaseInsensitive) == 0)
        return QString();
    return QStringLiteral(". ") + DescribeClientSetting(AIniName, QStringLiteral("SERVER"), QStringLiteral("ServerMode"))
        + QStringLiteral(" (ожидается HTTP или CORBA)");
}

void ResetClientParams()
{
    TClientParamsStore &s = store();
    std::lock_guard lock(s.Lock);
    s.List.reset();
}
