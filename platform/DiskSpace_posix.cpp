#include "platform/DiskSpace.h"

#include <QFile>

#include <sys/statvfs.h>

namespace platform {

TDiskSpace DiskSpaceOf(const QString &folder)
{
    struct statvfs st;
    if (::statvfs(QFile::encodeName(folder).constData(), &st) != 0)
        return {};
    const auto unit = qint64(st.f_frsize ? st.f_frsize : st.f_bsize);
    return {qint64(st.f_blocks) * unit, qint64(st.f_bavail) * unit};
}

} // namespace platform
