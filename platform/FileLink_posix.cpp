#include "platform/FileLink.h"

#include "platform/FileSystemBeneath_posix.h"
#include "platform/FolderIndex_posix.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

bool LinkFile(const QString &existingNativePath, const QString &newNativePath)
{
    // Either name may lie beneath a held folder (FileSystem.h).
    // The new name kept in its folder's index, as the layer's own changes are.
    const QByteArray newName = QFile::encodeName(newNativePath);
    posix::TFolderChange change({}, {newName});
    posix::TAtPath existing, added;
    if (!existing.Open(QFile::encodeName(existingNativePath)) || !added.Open(newName)
        || ::linkat(existing.Dir(), existing.Name(), added.Dir(), added.Name(), 0) != 0)
        return false;
    change.Commit();
    return true;
}

} // namespace platform
