#pragma once
// The two ends of the hand-over with the client: waiting for the process
// that started the updater, and starting the client again afterwards.

// Waits for the process named by /ROOTPROCESS (at most 100 rounds of one
// second, under the preparation window). Raises Exception "Не дождались
// завершения родительского процесса" when it is still running then, and the
// conversion error when the switch is not a decimal number.
void WaitForParent();

// Starts the client's main executable with the updater's arguments less
// /UPDATEMODE plus /AFTERUPDATE, after waiting up to ten rounds for a running
// client instance to go away (not at all under /INSTANCE). A client that
// cannot be started is logged as "Не удалось запустить клиентское
// приложение: " + file + ". " + reason, and shown in an error box unless the
// file is missing; nothing is raised. False when a client that is there
// could not be started. A headless run (HeadlessRun.h) starts no client and
// logs "No display: the client is not started.".
bool RestartClient();

// False under /INSTANCE; otherwise whether the client's instance mutex exists.
bool IsClientRunning();

// Test seam: the length of one waiting round of WaitForParent and
// RestartClient in ms (1000).
void SetHandoverRoundMs(int ms);
