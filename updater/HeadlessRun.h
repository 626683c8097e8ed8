#pragma once
// Who can see the run's windows, decided before the toolkit starts.
//
// With a display that opens, the run is the client's own and behaves as
// always. With none (cron, a service, ssh without a display, or a DISPLAY
// whose server has gone, which would end the process inside the toolkit),
// the run is headless: it works on Qt's offscreen platform and unattended,
// exactly as with UPDATER_UNATTENDED=1, and starts no client, since nobody
// could use it. A caller that asked for the offscreen or minimal platform
// itself gets an unattended run (nobody can answer an invisible box) that
// starts the client as always, unless it said UPDATER_UNATTENDED=0: then
// someone answers the windows all the same. What the updater sets for itself here is
// not handed on to the client (Process.h, SetOwnVariable). Unattended runs
// copy every log line to standard error, so cron mail and the service
// journal carry the run. Raises nothing.
#include <QString>

enum class TAudience {
    Display,   // a display that opens, or a platform the caller chose
    Invisible, // the caller's offscreen or minimal platform: unattended
    Headless,  // no display that opens: unattended, no client
};

// Before the application object exists: decides the audience and sets the
// variables for it (QT_QPA_PLATFORM=offscreen for a headless run,
// UPDATER_UNATTENDED=1 for both unattended ones).
TAudience PrepareHeadlessRun();
// The audience PrepareHeadlessRun decided (Display before it ran).
TAudience RunAudience();

// Once the log is ready and the updater knows it is the only one: the copy
// of log lines to standard error when the run is unattended, then the line
// that says why it is, for a run that did not ask for it.
void StartRunLog();
