#pragma once
// The exit codes of the program, for the administrator's monitoring; the
// usage text and the guide list them. 0 is every normal end, 1 a fatal
// start-up error, 128 + N the end by signal N.

// Unattended: a person was needed where there was none.
constexpr int ExitNobodyToAsk = 2;
// Unattended, with /UPDATEMODE: the update failed and was rolled back.
constexpr int ExitUpdateFailed = 3;
// Unattended: updated, but the client that is there could not be started.
constexpr int ExitClientNotStarted = 4;
// A command line the program does not understand: nothing was done.
constexpr int ExitUsage = 64;
// Unattended: another updater is working on the program folder.
constexpr int ExitFolderBusy = 75;
// --check: an update is pending.
constexpr int ExitUpdatePending = 100;
// A run that a shutdown signal ended exits with 128 + the signal's number,
// as the shells report a process that the signal ended.
constexpr int ExitSignalBase = 128;
