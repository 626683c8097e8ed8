#include "updater/engine/EnginePaths.h"

#include "base/Exception.h"
#include "common/Log.h"
#include "common/VarsInit.h"
#include "platform/AppData.h"
#include "platform/FileStamp.h"
#include "platform/FileSystem.h"
#include "platform/PrivateFolder.h"

#include <algorithm>
#include <QCryptographicHash>
#include <QDir>
#include <QStringList>

namespace {

bool isSeparator(QChar c)
{
    return c == QLatin1Char('\\') || c == QLatin1Char('/');
}

bool isRooted(const QString &path)
{
    if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1]))
        return true; // UNC, and the extended-length prefix \\?\ with it
    return path.size() >= 2 && path[1] == QLatin1Char(':') && path[0].isLetter();
}

void checkPathChars(const QString &path)
{
    for (QChar c : path) {
        const char16_t u = c.unicode();
        if (u < 32 || u == u'"' || u == u'<' || u == u'>' || u == u'|')
            throw EArgumentException(QStringLiteral("Invalid characters in path: \"%1\"").arg(platform::FileSystem::DisplayPath(path)));
    }
}

int lastSeparator(const QString &fileName)
{
    for (int i = int(fileName.size()) - 1; i >= 0; --i)
        if (isSeparator(fileName[i]) || fileName[i] == QLatin1Char(':'))
            return i;
    return -1;
}

// The shared state folder, native; empty when the user's own folders serve.
QString sharedStateRoot()
{
    // Set but empty: the user's own folders, whatever the machine has.
    if (qEnvironmentVariableIsSet("UPDATER_STATE_DIR")) {
        const QString named = qEnvironmentVariable("UPDATER_STATE_DIR");
        return named.isEmpty() ? QString() : QDir::cleanPath(QDir(named).absolutePath());
    }
    return platform::MachineStateFolder(QStringLiteral("tarvo-updater"));
}

} // namespace

bool RunStateShared()
{
    return !sharedStateRoot().isEmpty();
}

QString ProgramFolderDigest(const QString &AProgramFolder)
{
    const QString key = QDir::cleanPath(QDir(platform::FileSystem::NativePath(AProgramFolder)).absolutePath());
    return QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex());
}

namespace {

// The state folder of a program folder and the folders of the updater's own
// on the way to it, each to be checked, not only the last (native).
QStringList runStateChain(const QString &AProgramFolder)
{
    const QString shared = sharedStateRoot();
    QStringList chain;
    if (shared.isEmpty()) {
        const QString own = platform::AppDataFolderName() + QLatin1Char('/') + Vars().AppName;
        chain << own << own + QStringLiteral("/State");
    } else
        chain << shared;
    chain << chain.last() + QLatin1Char('/') + ProgramFolderDigest(AProgramFolder);
    return chain;
}

} // namespace

QString RunStateFolderName(const QString &AProgramFolder)
{
    return platform::FileSystem::WindowsPath(runStateChain(AProgramFolder).last()) + QLatin1Char('\\');
}

QString RunStateFolder(const QString &AProgramFolder, QString *AProblem)
{
    const platform::TFolderSharing sharing = RunStateShared() ? platform::TFolderSharing::Group : platform::TFolderSharing::Owner;
    const QStringList chain = runStateChain(AProgramFolder);
    for (const QString &folder : chain) {
        QString problem;
        if (!platform::MakeOwnFolder(folder, sharing, problem)) {
            Log(QStringLiteral("The state folder of the program folder is not used: ") + problem);
            if (AProblem)
                *AProblem = problem;
            return QString();
        }
    }
    return platform::FileSystem::WindowsPath(chain.last()) + QLatin1Char('\\');
}

QString RunLockFile(const QString &AProgramFolder)
{
    if (!RunStateShared())
        return QString();
    const QString state = RunStateFolder(AProgramFolder);
    return state.isEmpty() ? QString() : platform::FileSystem::NativePath(state) + QStringLiteral("/lock");
}

QString PartialDownloadFolder(const QString &AProgramFolder)
{
    QString problem;
    if (!RunStateShared()) {
        const QString folder = platform::UserCacheFolder(Vars().AppName + QStringLiteral("/Partial"), &problem);
        if (folder.isEmpty())
            Log(QStringLiteral("Partial downloads not kept: ") + problem);
        return folder;
    }
    const QString state = RunStateFolder(AProgramFolder);
    if (state.isEmpty())
        return QString();
    const QString folder = platform::FileSystem::NativePath(state) + QStringLiteral("/Partial");
    if (!platform::MakeOwnFolder(folder, platform::TFolderSharing::Group, problem)) {
        Log(QStringLiteral("Partial downloads not kept: ") + problem);
        return QString();
    }
    return folder;
}

QString CombinePath(const QString &first, const QString &second, TPathCheck check)
{
    if (check == TPathCheck::RefuseInvalidChars) {
        checkPathChars(first);
        checkPathChars(second);
    }
    if (first.isEmpty())
        return second;
    if (second.isEmpty())
        return first;
    if (isRooted(second))
        return second;
    if (isSeparator(first.back()))
        return first + second;
    return first + QLatin1Char('\\') + second;
}

QString ExtractFilePath(const QString &fileName)
{
    return fileName.left(lastSeparator(fileName) + 1);
}

QString ExtractFileName(const QString &fileName)
{
    return fileName.mid(lastSeparator(fileName) + 1);
}

QString ReplaceDoubleSeparators(const QString &path)
{
    QString result = path;
    return result.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
}

bool IsNameInsideFolder(const QString &name)
{
    // No root, no drive or stream (":" anywhere), no control characters.
    if (name.isEmpty() || isRooted(name) || name.contains(QLatin1Char(':')))
        return false;
    if (std::any_of(name.begin(), name.end(), [](QChar c) { return c.unicode() < 32; }))
        return false;
    // Split by hand: a regular expression built for every name was a
    // noticeable share of each file's update step.
    QString slashed = name;
    slashed.replace(QLatin1Char('/'), QLatin1Char('\\'));
    const QStringList parts = slashed.split(QLatin1Char('\\'));
    for (const QString &part : parts) {
        // Windows trims trailing dots and blanks from a name, so a part made
        // of dots and blanks alone is refused like "..".
        if (part.count(QLatin1Char('.')) >= 2
            && std::all_of(part.begin(), part.end(), [](QChar c) { return c == QLatin1Char('.') || c == QLatin1Char(' '); }))
            return false;
    }
    return true;
}

QString ShownProgramName(const QString &AName)
{
    // Shown with its leading separator it would read as a name at the root.
    return platform::FileSystem::DisplayPath(AName.startsWith(QLatin1Char('\\')) ? AName.mid(1) : AName);
}

QString ResolveProgramName(const QString &AProgramFolder, const QString &AName, QString &AProblem)
{
    using platform::FileSystem::TBeneathName;
    const TBeneathName resolved = platform::FileSystem::ResolveBeneath(AProgramFolder, AName);
    switch (resolved.Status) {
    case TBeneathName::Inside:
        AProblem.clear();
        return resolved.Name;
    case TBeneathName::Ambiguous:
        AProblem = QStringLiteral("Имени файла соответствует несколько файлов, различающихся только регистром букв: ")
                   + ShownProgramName(AName) + QStringLiteral(" (") + resolved.Spellings.join(QStringLiteral(", ")) + QLatin1Char(')');
        break;
    case TBeneathName::Outside:
        AProblem = QStringLiteral("Имя файла указывает за пределы папки программы через символическую ссылку: ") + ShownProgramName(AName)
                   + QStringLiteral(" (") + resolved.Link + QStringLiteral(" -> ") + resolved.LinkTarget
                   + QLatin1Char(')');
        break;
    }
    return QString();
}

QStringList SplitDelimitedText(const QString &text, QChar delimiter)
{
    const auto isBlank = [](QChar c) { return c.unicode() >= 1 && c.unicode() <= 32; };
    const QChar quote = QLatin1Char('"');
    QStringList items;
    qsizetype p = 0;
    const qsizetype n = text.size();
    while (p < n && isBlank(text[p]))
        ++p;
    while (p < n) {
        QString item;
        if (text[p] == quote) {
            ++p;
            while (p < n) {
                if (text[p] == quote) {
                    if (p + 1 < n && text[p + 1] == quote) {
                        item += quote;
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                item += text[p++];
            }
        } else {
            const qsizetype start = p;
            while (p < n && !isBlank(text[p]) && text[p] != delimiter)
                ++p;
            item = text.mid(start, p - start);
        }
        items.append(item);
        while (p < n && isBlank(text[p]))
            ++p;
        if (p < n && text[p] == delimiter) {
            ++p;
            if (p == n)
                items.append(QString()); // a closing delimiter ends with an empty item
            while (p < n && isBlank(text[p]))
                ++p;
        }
    }
    return items;
}
