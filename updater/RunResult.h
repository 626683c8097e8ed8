#pragma once
// How a run ended, in one line a monitor can read: the last line of every
// run's log,
//
//     Result: <exit code> <word>: copied <n>, deleted <n>, left <n>
//
// with the counts of RunTally.h, and the same line (with its stamp) in the
// status file of the program folder, which `updater --status` prints.
// The words: ok, failed, attention (a person was needed), no-client,
// denied (the folder is not this user's to change), busy, error (a fatal
// start-up error), signal, and for --check current and pending.
#include <QString>

#include <optional>

enum class TRunEnd { Ok, Failed, Attention, NoClient, Denied, Busy, Error, Signal, Current, Pending };

// What the run decided about its end where the exit code alone does not
// tell (a failed update whose exit code is 0 when someone watched).
void NoteRunEnd(TRunEnd end);

// The end for an exit code: the noted one for 0, else the code's own.
TRunEnd RunEndOf(int exitCode);
QString RunEndWord(TRunEnd end);
// "Result: 3 failed: copied 0, deleted 0, left 0".
QString ResultLine(int exitCode, TRunEnd end);

// Logs the result line (as an error for a failure) and, unless
// statusFile is false, writes it to the status file. Never raises; a status
// file that cannot be written is logged.
void ReportResult(int exitCode, bool statusFile = true);

// The status file of the running program's folder (native path), "status"
// in the folder's state folder (EnginePaths.h).
QString StatusFilePath();
// Its line, when a run has written one.
std::optional<QString> ReadStatus();
