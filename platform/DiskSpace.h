#pragma once
// The size and the free space of the file system that holds a path, as the
// system reports them for an unprivileged user. One system call, so that a
// download can ask again as it goes.
#include <QString>
#include <QtGlobal>

namespace platform {

struct TDiskSpace {
    qint64 Total = -1;     // bytes; -1 when the system cannot tell
    qint64 Available = -1; // bytes this user may still write
};

// The file system of the folder (native form) that holds path.
TDiskSpace DiskSpaceOf(const QString &folder);

} // namespace platform
