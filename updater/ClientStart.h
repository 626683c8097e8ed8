#pragma once
// Start-up before any update work: switches, the tagged registry root with
// the settings carried over from earlier client versions, the client's
// instance name and message, the shutdown hook, the updater parameters.
#include <QString>
#include <functional>

using TShutdownProc = std::function<void()>;

// AClientExe: the program folder + "\" + ClientExeName.
void ClientStartup(const QString &AClientExe, TShutdownProc AShutdownProc = {});

// Releases what ClientStartup installed (the instance listener and the
// shutdown hook).
void ClientShutdown();

// Logs "System shutdown signal received." the first time it is called: by
// the shutdown hook, or by whoever notices the abort request first when no
// event loop ran since the signal.
void NoteShutdownSignal();
// The closing line of a run that a shutdown signal ended.
void LogShutdownQuitted();

// Composes RegistryRoot from its base, the client executable's version and
// RegName, and copies the settings of the nearest earlier minor version.
void TagRegistryRoot(const QString &AClientExe);
// The same for a known client version.
void TagRegistryRootWithVersion(int major, int minor);
