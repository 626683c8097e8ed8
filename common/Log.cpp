#include "common/Log.h"

#include "common/VarsInit.h"
#include "platform/AppendFile.h"
#include "platform/FileSystem.h"
#include "platform/PrivateFolder.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIODevice>
#include <atomic>
#include <cstdio>
#include <vector>

namespace {

// Set once by InitLog.
QString g_logFolder;
// Set once by the program body for unattended runs.
std::atomic_bool g_copyToStandardError = false;
// Standard error is the system journal: lines go there with their priority
// and without the stamp, which the journal adds itself.
std::atomic_bool g_standardErrorIsJournal = false;
// The notice of lines lost is given once.
std::atomic_bool g_lossNoted = false;

constexpr QFileDevice::Permissions OwnerOnlyFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr qint64 CopyBlockSize = 1 << 20;

QString dataHome()
{
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return QDir::cleanPath(xdg);
    const QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty() || !QDir::isAbsolutePath(home))
        return QString();
    return QDir::cleanPath(home) + QStringLiteral("/.local/share");
}

// Creates the missing folders of path one by one, so that each new one gets
// the owner-only mode (mkpath would leave them to the umask).
bool makeFolders(const QString &path)
{
    if (QFileInfo(path).isDir())
        return true;
    const QString parent = QFileInfo(path).path();
    if (parent != path && !makeFolders(parent))
        return false;
    if (QDir().mkdir(path, OwnerOnlyFolder))
        return true;
    return QFileInfo(path).isDir(); // another process may have been quicker
}

// The message's own line breaks as the file's: messages made for windows
// break with CR LF, a bare CR or even LF CR, and a CR left in the file shows
// as "^M" to every tool that reads it and hides the next line from "^" patterns.
// A pair CR LF is one break, any other CR one break of its own, as a window
// draws them.
//
// Every line after the first is indented (LogContinuation), so that text
// from outside (a server's error message) cannot pass for a line of ours:
// only the updater's own lines begin with a time stamp.
QString withLineFeeds(QString message)
{
    message.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    message.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (!message.contains(QLatin1Char('\n')))
        return message;
    QStringList lines = message.split(QLatin1Char('\n'));
    for (qsizetype i = 1; i < lines.size(); ++i)
        if (!lines[i].isEmpty())
            lines[i].prepend(LogContinuation);
    return lines.join(QLatin1Char('\n'));
}

// The line as a terminal expects it: one LF at its end. The journal takes
// each physical line as an entry of its own and its priority from a "<N>"
// before it.
void copyToStandardError(const QString &stamp, const QString &message, TLogPriority priority)
{
    QByteArray text;
    if (g_standardErrorIsJournal) {
        const QByteArray prefix = '<' + QByteArray::number(int(priority)) + '>';
        for (const QString &line : message.split(QLatin1Char('\n')))
            text += prefix + line.toUtf8() + '\n';
    } else {
        text = (stamp + message).toUtf8();
        while (text.endsWith('\n'))
            text.chop(1);
        text += '\n';
    }
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
}

// A log that cannot be written (a full disk, a read-only file) is said once,
// on standard error; the run goes on without its lines.
void noteLinesLost(const QString &path)
{
    if (g_lossNoted.exchange(true))
        return;
    const QString reason = platform::FileSystem::LastErrorText();
    std::fprintf(stderr, "updater: the log %s cannot be written (%s); its lines are lost.\n",
                 path.toLocal8Bit().constData(), reason.toLocal8Bit().constData());
}

} // namespace

void InitLog()
{
    const QString base = dataHome();
    if (base.isEmpty())
        throw EOSError(QStringLiteral("The application-data folder cannot be determined: neither XDG_DATA_HOME "
                                      "nor HOME names an absolute folder"),
                       0);
    const QString folder = base + QLatin1Char('/') + Vars().AppName + QStringLiteral("/ClientLog");
    if (!makeFolders(QFileInfo(QFileInfo(folder).path()).path()))
        throw EInOutError(QStringLiteral("Unable to create directory \"%1\"").arg(folder));
    // The updater's own folders: brought to 0700, never another user's.
    QString problem;
    for (const QString &own : {QFileInfo(folder).path(), folder})
        if (!platform::MakeOwnFolder(own, platform::TFolderSharing::Owner, problem))
            throw EInOutError(QStringLiteral("The log folder is not used: ") + problem);
    g_logFolder = folder + QLatin1Char('/');
}

QString LogFolder()
{
    return g_logFolder;
}

QString LogFileName()
{
    QString suffix = Vars().LogSuffix;
    if (suffix.isEmpty())
        return QStringLiteral("TarvoBoot.log");
    suffix.replace(QLatin1Char('\\'), QLatin1Char('_'));
    suffix.replace(QLatin1Char('/'), QLatin1Char('_'));
    return QStringLiteral("TarvoBoot_") + suffix + QStringLiteral(".log");
}

QString LogFilePath()
{
    if (g_logFolder.isEmpty())
        return QString();
    return g_logFolder + LogFileName();
}

void Log(const QString &message)
{
    LogAt(TLogPriority::Info, message);
}

void LogAt(TLogPriority priority, const QString &message)
{
    try {
        const QString path = LogFilePath();
        if (path.isEmpty())
            return; // before InitLog there is no folder; never fall back to the current one
        const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")) + QLatin1Char(' ');
        const QString text = withLineFeeds(message);
        if (g_copyToStandardError)
            copyToStandardError(stamp, text, priority);
        // One write per line, through a file kept open while it is the same;
        // never destroyed, since the last lines are written as the process ends.
        static platform::TAppendFile *const file = new platform::TAppendFile;
        if (!file->Append(path, (stamp + text + QLatin1Char('\n')).toUtf8(), LogSizeLimit))
            noteLinesLost(path);
    } catch (...) {
        // The line is lost; the caller goes on.
    }
}

bool LogFileNameFits()
{
    return LogFileName().toUtf8().size() <= LogFileNameLimit;
}

void CopyLogToStandardError(bool on, bool journal)
{
    g_standardErrorIsJournal = journal;
    g_copyToStandardError = on;
}

bool LogCopiedToStandardError()
{
    return g_copyToStandardError;
}

void LogDiagnostic(const QString &message)
{
    LogAt(TLogPriority::Debug, message);
}

void LogError(const Exception &error)
{
    try {
        LogAt(TLogPriority::Error, error.ClassName() + QStringLiteral(": ") + error.Message());
    } catch (...) {
    }
}

QString ApplicationTitle()
{
    const QString name = QGuiApplication::applicationDisplayName();
    // Without an explicit display name Qt answers the application name.
    if (name.isEmpty() || name == QCoreApplication::applicationName())
        return QStringLiteral("Обновление клиентской части");
    return name;
}

QString PasswordDigest(const QString &text)
{
    const QByteArray digest = QCryptographicHash::hash(AnsiEncode(text), QCryptographicHash::Md5);
    return QStringLiteral("ver3:") + QString::fromLatin1(digest.toHex().toUpper());
}

QString ReadStreamText(QIODevice *stream, TTextEncoding encoding)
{
    if (!stream)
        return QString();
    if (!stream->isSequential())
        stream->seek(0);
    const QByteArray bytes = stream->readAll();
    int markLength = 0;
    if (DetectByteOrderMark(bytes, encoding, markLength))
        return DecodeText(QByteArrayView(bytes).sliced(markLength), encoding);
    return DecodeText(bytes, encoding);
}

void SaveStreamToFile(QIODevice *stream, const QString &fileName)
{
    QFile file(platform::FileSystem::NativePath(fileName));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(platform::FileSystem::DisplayPath(fileName), file.errorString()));
    if (!stream)
        return;
    if (!stream->isSequential() && !stream->seek(0))
        throw EInOutError(QStringLiteral("Stream read error. %1").arg(stream->errorString()));
    std::vector<char> buffer(CopyBlockSize);
    for (;;) {
        const qint64 count = stream->read(buffer.data(), CopyBlockSize);
        if (count < 0)
            throw EInOutError(QStringLiteral("Stream read error. %1").arg(stream->errorString()));
        if (count == 0)
            break;
        if (file.write(buffer.data(), count) != count)
            throw EInOutError(QStringLiteral("Stream write error. %1").arg(file.errorString()));
    }
    if (!file.flush())
        throw EInOutError(QStringLiteral("Stream write error. %1").arg(file.errorString()));
}
