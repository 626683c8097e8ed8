#include "platform/FileLink.h"

#include "platform/FileSystemBeneath_posix.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

bool LinkFile(const QString &existingNativePath, const QString &newNativePath)
{
    // Either name may lie beneath a held folder (FileSystem.h).
    posix::TAtPath existing, added;
    return existing.Open(QFile::encodeName(existingNativePath)) && added.Open(QFile::encodeName(newNativePath))
           && ::linkat(existing.Dir(), existing.Name(), added.Dir(), added.Name(), 0) == 0;
}

} // namespace platform
