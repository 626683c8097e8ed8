#pragma once
// The process-wide request to stop, made by a shutdown signal (or a test):
// long waits, data copies, message pumps and HTTP transfers honour it by
// raising the silent abort (EAbort), so the run unwinds through its own
// rollback paths and the program ends. It is never withdrawn in a process.
//
// RequestAbort may be called from a signal handler; everything else is for
// ordinary code on any thread.
#include <functional>

namespace platform {

// Sets the request; the first signal number given is the one kept.
// Async-signal-safe.
void RequestAbort(int signalNumber) noexcept;
bool AbortRequested() noexcept;
// The signal that made the request; 0 when there is none.
int AbortSignal() noexcept;

// Raises EAbort when the request is set and no TAbortShield is open on this
// thread.
void CheckAbort();
// The first time CheckAbort raises, notice runs once, on the thread that
// raises, before the raise: the moment the run learns of the request, which
// a long copy or a worker thread (a job's poll) learns before the event loop
// does. An empty function takes it back.
void SetAbortNotice(std::function<void()> notice);
// Whether CheckAbort would raise here.
bool AbortPending() noexcept;

// Work that must still run after the request (closing the server session)
// opens a shield: CheckAbort leaves it alone. Such work bounds its own waits
// (see AbortShielded).
class TAbortShield {
public:
    TAbortShield() noexcept;
    ~TAbortShield();
    TAbortShield(const TAbortShield &) = delete;
    TAbortShield &operator=(const TAbortShield &) = delete;
};
// Whether a shield is open on this thread.
bool AbortShielded() noexcept;

// The safety net for a wait that does not honour the request (a call into
// a library that cannot be interrupted): from the request on, the process
// has graceMs to end by itself; then lastWords runs (on the watchdog's own
// thread) and the process ends at once with the exit code 128 + the signal.
// Never while a TWatchdogHold is open.
// Whatever it was changing is then left to the crash journal's recovery.
// Call once, before the request can come.
void StartAbortWatchdog(int graceMs, std::function<void()> lastWords);

// Work that must not be cut in half (the commit of an update) holds the
// watchdog off while it runs, however long the storage takes: the grace
// period starts again when the last hold ends. A hold does not shield from
// CheckAbort; the work simply does not ask.
class TWatchdogHold {
public:
    TWatchdogHold() noexcept;
    ~TWatchdogHold();
    TWatchdogHold(const TWatchdogHold &) = delete;
    TWatchdogHold &operator=(const TWatchdogHold &) = delete;
};

// Test seam: withdraws the request.
void ClearAbortRequest() noexcept;

} // namespace platform
