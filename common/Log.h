#pragma once
// The program's log: one plain-text file per user and client prefix in the
// user's application-data folder, one line per call, each line stamped with
// the local date and time. Logging never fails: a line that cannot be
// written is lost and the caller goes on (LogAndRaise logs an error and
// then raises it on purpose). The same unit holds a few shared utilities:
// the application title, the password digest sent at login, and two stream
// helpers of the HTTP layer.
#include "base/Exception.h"
#include "common/TextEncoding.h"

#include <QString>

class QIODevice;

// A file that cannot be created ("Cannot create file \"%s\". <system text>").
UPDATER_EXCEPTION(EFCreateError, Exception)

// Computes LogFolder ($XDG_DATA_HOME, else ~/.local/share, + AppName +
// "/ClientLog/") and creates it with its missing parents (mode 0700). Raises
// EOSError when no data folder can be determined and EInOutError when the
// folder cannot be created. Called before any line is written.
void InitLog();
// Native path with a closing "/"; empty until InitLog has run.
QString LogFolder();
// "TarvoBoot.log", or "TarvoBoot_" + LogSuffix + ".log". Separators ("\",
// "/") in the suffix become "_", so the file always stays in LogFolder.
QString LogFileName();
// LogFolder + LogFileName, or empty before InitLog.
QString LogFilePath();

// Two entry points, one file and one line form. Log writes the lines whose
// wording is fixed: administrators' scripts and the server's people rely on
// them, so they are never reworded. LogDiagnostic writes the lines added for
// diagnosis; their wording may change.
//
// Appends "dd.mm.yyyy hh:mm:ss <message>" and a line feed in UTF-8; the file is opened
// and closed for each line (so other processes can write between lines) and
// created with mode 0600. Line breaks inside message are kept as line
// feeds: CR LF is one, a bare CR (also the CR of LF CR) another; each line
// after the first begins with LogContinuation, so that only the first line
// of a message begins with a time stamp. Never raises.
void Log(const QString &message);
// The mark at the start of a message's continuation lines.
inline const QString LogContinuation = QStringLiteral("  ");
// The same line as Log, for a diagnostic line. Never raises.
void LogDiagnostic(const QString &message);
// Log(ClassName + ": " + Message). Never raises.
void LogError(const Exception &error);

// The priority a line carries into the system journal (syslog's numbers).
enum class TLogPriority { Error = 3, Warning = 4, Info = 6, Debug = 7 };
// The same line as Log, with its priority for the journal: Log writes Info,
// LogDiagnostic Debug, LogError Error. Never raises.
void LogAt(TLogPriority priority, const QString &message);

// The log is kept below this size: a line that would take it past the
// limit first renames it to its name + ".1", replacing the older part.
constexpr qint64 LogSizeLimit = 4 * 1024 * 1024;
// The longest file name (in bytes) the file systems here hold.
constexpr int LogFileNameLimit = 255;
// Whether LogFileName can be a file's name (a long /PREFIX makes it too long).
bool LogFileNameFits();
// A log that cannot be written says so once on standard error ("updater:
// the log <path> cannot be written (<reason>); its lines are lost."), and
// the run goes on.

// The line LogAndRaise writes before it raises.
enum class TRaiseLog {
    ClassAndMessage, // LogError: "ENError: <message>"
    MessageAlone,    // Log(Message): refusals whose line is the message as it stands
};
// Logs error in the given form, then raises it as its own class. The one way
// to log and raise.
template <typename E>
[[noreturn]] void LogAndRaise(const E &error, TRaiseLog form = TRaiseLog::ClassAndMessage)
{
    if (form == TRaiseLog::MessageAlone)
        Log(error.Message());
    else
        LogError(error);
    throw error;
}
// From now on every line written by Log also goes to standard error (with
// its stamp, ending in LF), for runs that nobody watches. Off by default.
// When standard error is the system journal, each physical line goes with
// its priority ("<6>text") and without the stamp instead.
void CopyLogToStandardError(bool on, bool journal = false);
bool LogCopiedToStandardError();

// The application title: the application's display name when one was set
// explicitly, else "Обновление клиентской части".
QString ApplicationTitle();

// "ver3:" + MD5 of the text's bytes in the ANSI code page, 32 upper-case
// hexadecimal digits.
QString PasswordDigest(const QString &text);

// The whole stream from its start as text: a byte-order mark decides the
// encoding (and is skipped), otherwise encoding does. No stream gives "".
QString ReadStreamText(QIODevice *stream, TTextEncoding encoding = TTextEncoding::Ansi);
// Creates or replaces the file (Windows-form name) and copies the whole
// stream into it, from the stream's start. Raises EFCreateError when the
// file cannot be created, EInOutError when reading or writing fails.
// A write outside the file-system layer that does not ask its fault hook:
// the update run fetches files through the server engine (ServerDownload,
// which asks it), never through this.
void SaveStreamToFile(QIODevice *stream, const QString &fileName);
