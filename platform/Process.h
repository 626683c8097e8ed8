#pragma once
// Processes: the current one, waiting for another one to end, and starting a
// program the way the shell does. Paths are Windows form (FileSystem.h).
#include <QString>
#include <QStringList>
#include <memory>

namespace platform {

// A process opened for waiting. It refers to that very process even when its
// id is reused after it ends (pidfd); where the system lacks pidfds, the id is
// polled instead.
class TProcessHandle {
public:
    // Null when there is no such process (it has ended) or it cannot be opened.
    static std::unique_ptr<TProcessHandle> Open(qint64 pid);
    ~TProcessHandle();
    TProcessHandle(const TProcessHandle &) = delete;
    TProcessHandle &operator=(const TProcessHandle &) = delete;

    qint64 ProcessId() const { return FPid; }
    // Waits at most timeoutMs (negative: without limit) for the process to
    // end; true when it has ended. Window messages are not processed here.
    // Raises EAbort as soon as the abort request is made (AbortRequest.h).
    bool WaitFor(int timeoutMs);

private:
    TProcessHandle(qint64 pid, int fd) : FPid(pid), FFd(fd) {}
    qint64 FPid;
    int FFd; // pidfd, or -1 when polling
};

namespace Process {

qint64 CurrentProcessId();
std::unique_ptr<TProcessHandle> OpenProcess(qint64 pid);

// Splits a parameter text into arguments as a Windows program's start-up code
// does for text quoted the JoinedArguments way: blanks and tabs separate,
// double quotes group and are removed, and inside quotes a doubled quote
// stands for one. Backslashes are ordinary characters: JoinedArguments does
// not escape them, and folder names end with them ("C:\a b\").
QStringList CommandLineToArgs(const QString &commandLine);

// Starts file with the arguments of parameters (CommandLineToArgs) in its own
// session, in workingDir or, when empty, in the current directory. True when
// the program was started; nothing waits for it. The program gets none of
// this process's descriptors: its standard input, output and error are the
// null device, so that a caller reading this process's output is not held
// until the program ends; and it gets the environment this process was
// started with (SetOwnVariable).
bool ShellExecute(const QString &file, const QString &parameters, const QString &workingDir = QString());

// Sets the environment variable for this process alone: programs started
// through ShellExecute get the value it had before the first such call, or
// none when it had none.
void SetOwnVariable(const char *name, const QByteArray &value);

// The running program's file and its folder (with a closing "\").
QString ProgramFilePath();
QString ProgramFolder();

// Sleeps ms; raises EAbort as soon as the abort request is made.
void Sleep(int ms);

} // namespace Process
} // namespace platform
