#pragma once
// Who holds a lock: the process that holds an flock on a file or folder,
// for the line that names it. Raises nothing.
#include <QString>

namespace platform {

// The process id of a holder of an flock on the file or folder (native
// path), or 0 when none can be seen (none holds it, or the system does not
// tell).
qint64 LockHolderOf(const QString &nativePath);

} // namespace platform
