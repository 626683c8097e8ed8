#pragma once
// A run where nobody can see a window (cron, a service, ssh without a
// display): rather than abort inside the toolkit, the updater then works
// on Qt's offscreen platform and unattended, exactly as with
// UPDATER_UNATTENDED=1, and says so in its log. Unattended runs copy every
// log line to standard error, so cron mail and the service journal carry
// the run. Raises nothing.

// Before the application object exists: with no display and no platform
// asked for (QT_QPA_PLATFORM empty), sets QT_QPA_PLATFORM=offscreen and
// UPDATER_UNATTENDED=1 for this process (and so for the client it
// restarts) and returns true; otherwise changes nothing and returns false.
bool PrepareHeadlessRun();

// Once the log is ready and the updater knows it is the only one: the copy
// of log lines to standard error when the run is unattended, then, for a
// headless run, the line that says why it is.
void StartRunLog(bool headless);
