#pragma once
// Start-up shared by the benchmark drivers: what the updater itself does
// before an update run (the time zone pinned, the log opened, the parameters
// loaded), with a resource description made of the masks given on the
// command line instead of the server's. Drivers are timed from outside, so
// everything they do counts: they do nothing the updater would not.
#include <QString>
#include <QStringList>

namespace bench {

// First thing in main(), before the application object exists.
void PrepareProcess();

// One required resource "CLIENT" whose items are the masks, as the server's
// resource description would name them.
QString ResourceListXml(const QStringList &masks);

// InitLog, the updater parameters loaded from the registry, and the resource
// description of the masks.
void InitUpdater(const QStringList &masks);

// The names the update run passes to UpdateFiles: the engine's resources
// without "UPDATER".
QStringList UpdateNames(const QStringList &resourceNames);

// Peak resident size of this process so far, in KiB.
long PeakResidentKiB();

// Prints "<program>: <message>" on stderr and returns the exit code 1.
int Fail(const char *program, const QString &message);

} // namespace bench
