#pragma once
// The per-user folder of lock files and local sockets, and the file names of
// named objects in it. Used by the named mutex and the instance channel.
#include <QString>

namespace platform {

// Native path of $XDG_RUNTIME_DIR/pelmar, or of <temp>/pelmar-<uid> when the
// variable is not set or that folder cannot be made; created with mode 0700.
// The runtime folder's own is brought to 0700; one that belongs to another
// user, or a link, is refused. A fallback folder that exists but belongs to
// another user or is open to others is refused: then the result is empty.
QString RuntimeFolder();

// The object name as a file name: ASCII letters, digits, "-" and "_" stay,
// every other UTF-8 byte becomes %XX (so distinct names stay distinct, case
// included). Names longer than a socket path allows are cut and followed by
// a hash of the whole name.
QString RuntimeFileName(const QString &objectName);

} // namespace platform
