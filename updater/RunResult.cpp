/*
 * Turns a run's exit code into one result line, logs it and keeps a stamped copy in the status
 * file for a later process to read. RunEndOf picks the end from the code, ResultLine adds its word
 * and the counts from RunTally, and ReportResult sends the line out. NoteRunEnd has to come before
 * ReportResult, because the noted end lives in this process's memory and is looked up when the
 * line is built.
 */
#include "updater/RunResult.h"

#include "common/Log.h"
#include "platform/FileSystem.h"
#include "updater/ExitCodes.h"
#include "updater/ProgramFolderAccess.h"
#include "updater/engine/EnginePaths.h"
#include "updater/engine/RunTally.h"
#include "updater/engine/UpdateEngine.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>

namespace {

// Empty until NoteRunEnd is called; a later note replaces an earlier one.
std::optional<TRunEnd> &notedEnd()
{
    static std::optional<TRunEnd> end;
    return end;
}

void writeStatus(const QString &line)
{
    // Made when missing; a folder that cannot be trusted is logged there.
    if (RunStateFolder(TUpdateEngine::GetExePath()).isEmpty())
        return;
    const QString path = StatusFilePath();
    // Written aside and renamed: a monitor reads the old line or the new one.
    QSaveFile file(path);
    // A short write counts as a failure, like a failed open or commit. Without a successful commit
    // QSaveFile leaves the old status file as it was.
    if (file.open(QIODevice::WriteOnly) && file.write(line.toUtf8()) == line.toUtf8().size() && file.commit())
        return;
    LogDiagnostic(QStringLiteral("The status file %1 cannot be written: %2").arg(path, file.errorString()));
}

} // namespace

void NoteRunEnd(TRunEnd end)
{
    notedEnd() = end;
}

TRunEnd RunEndOf(int exitCode)
{
    switch (exitCode) {
    // Only 0 consults the note: after NoteRunEnd(TRunEnd::Failed) code 0 gives Failed, while code
    // 1 still gives Error.
    case 0:
        return notedEnd().value_or(TRunEnd::Ok);
    case 1:
        return TRunEnd::Error;
    case ExitNobodyToAsk:
        return TRunEnd::Attention;
    case ExitUpdateFailed:
        return TRunEnd::Failed;
    case ExitClientNotStarted:
        return TRunEnd::NoClient;
    case ExitFolderNotWritable:
        return TRunEnd::Denied;
    case ExitFolderBusy:
        return TRunEnd::Busy;
    case ExitUpdatePending:
        return TRunEnd::Pending;
    default:
        return exitCode > ExitSignalBase ? TRunEnd::Signal : TRunEnd::Error;
    }
}

QString RunEndWord(TRunEnd end)
{
    switch (end) {
    case TRunEnd::Ok: return QStringLiteral("ok");
    case TRunEnd::Failed: return QStringLiteral("failed");
    case TRunEnd::Attention: return QStringLiteral("attention");
    case TRunEnd::NoClient: return QStringLiteral("no-client");
    case TRunEnd::Denied: return QStringLiteral("denied");
    case TRunEnd::Busy: return QStringLiteral("busy");
    case TRunEnd::Error: return QStringLiteral("error");
    case TRunEnd::Signal: return QStringLiteral("signal");
    case TRunEnd::Current: return QStringLiteral("current");
    case TRunEnd::Pending: return QStringLiteral("pending");
    }
    // Reached only by a value outside the enumeration, since every enumerator has its case above.
    return QStringLiteral("error");
}

QString ResultLine(int exitCode, TRunEnd end)
{
    const TRunTally &tally = RunTally();
    return QStringLiteral("Result: %1 %2: copied %3, deleted %4, left %5")
        .arg(exitCode)
        .arg(RunEndWord(end))
        .arg(tally.Copied)
        .arg(tally.Deleted)
        .arg(tally.Left);
}

void ReportResult(int exitCode, bool statusFile)
{
    try {
        const TRunEnd end = RunEndOf(exitCode);
        const QString line = ResultLine(exitCode, end);
        const bool fine = end == TRunEnd::Ok || end == TRunEnd::Current || end == TRunEnd::Pending;
        // Logged before the status file is touched, so the log has the line even if that write
        // fails.
        LogAt(fine ? TLogPriority::Info : TLogPriority::Error, line);
        if (statusFile)
            writeStatus(QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss ")) + line
                        + QLatin1Char('\n'));
    } catch (const std::exception &e) {
        LogDiagnostic(QStringLiteral("The result cannot be reported: ") + QString::fromLocal8Bit(e.what()));
    } catch (...) {
        LogDiagnostic(QStringLiteral("The result cannot be reported."));
    }
}

QString StatusFilePath()
{
    // The name is appended without a separator, so the folder name has to end with one.
    return platform::FileSystem::NativePath(RunStateFolderName(TUpdateEngine::GetExePath()) + QStringLiteral("status"));
}

std::optional<QString> ReadStatus()
{
    QFile file(StatusFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The text keeps the line feed that ReportResult added; an empty file gives an empty string,
    // not nullopt.
    return QString::fromUtf8(file.readAll());
}
