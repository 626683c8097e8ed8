#pragma once
// Folders that hold one user's own state (registry, locks, sockets, logs).
#include <QString>

namespace platform {

// Creates the native folder with every missing parent, each new one readable
// by its owner only (0700); existing folders keep their modes. True when the
// folder exists afterwards.
bool MakePrivateFolder(const QString &nativePath);

} // namespace platform
