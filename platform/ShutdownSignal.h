#pragma once
// The session's request to end, delivered on the main thread. On Linux the
// session sends SIGTERM at logout and shutdown, SIGHUP when the terminal goes
// and SIGINT for Ctrl+C; each arrives here as ShutdownRequested, emitted from
// the event loop of the thread that made the object. The handler itself only
// makes the process-wide abort request (AbortRequest.h), which stops what
// the main thread is blocked in, and wakes the event loop.
//
// One object at a time owns the handlers; while it lives the default action
// (ending the process at once) is replaced, and its destructor puts the
// previous handlers back, unless IgnoreSignals came first. A signal that was
// ignored when the object was made (nohup, a script's background) is left
// ignored.
#include <QObject>
#include <memory>

namespace platform {

class TShutdownSignal : public QObject {
    Q_OBJECT
public:
    explicit TShutdownSignal(QObject *parent = nullptr);
    ~TShutdownSignal() override;

    // False when another object owns the handlers or they could not be set.
    bool IsActive() const { return FImpl != nullptr; }

    // Holds the signals back in the calling thread, and in the threads it
    // starts from now on, until an object takes the handlers: one that
    // arrives early is then delivered to them, not ending the process at
    // once. Call it first thing in main.
    static void HoldSignals();
    // Ignores the signals from now on, in every thread, also once the object
    // that owns the handlers is gone: for the last steps of the process.
    static void IgnoreSignals();
    // Ignores SIGPIPE for the whole process: a write to a pipe whose reader
    // is gone (standard error piped into a pager or a closed journal) fails
    // with EPIPE instead of ending the process, mid-update perhaps. Programs
    // started by Process::ShellExecute get the default action back. Call it
    // first thing in main, before any thread starts.
    static void IgnoreBrokenPipe();

signals:
    void ShutdownRequested(int signalNumber);

private:
    struct Impl;
    struct ImplDeleter {
        void operator()(Impl *impl) const;
    };
    static Impl *install(TShutdownSignal *owner);
    void deliver(int signalNumber);

    std::unique_ptr<Impl, ImplDeleter> FImpl;
};

} // namespace platform
