#pragma once
// The dry run of `updater --check`: everything a run does up to the
// comparison (the login and "compare_files" with the server, or the
// inventories of the share and the program folder), then the list of what
// an update would copy and delete, on standard output, one native path a
// line ("copy /opt/tarvo/client/Grid.ocx", "delete ..."). It changes no
// file of the program folder, writes no journal and no registry value, and
// starts no client.

void SetCheckRun(bool on);
// Whether this process is a dry run.
bool CheckRun();

// Compares and prints; ExitUpdatePending when anything would change, else
// 0. Raises what the comparison raises.
int CheckForUpdate();
