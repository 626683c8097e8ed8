#pragma once
// A second name for an existing file (a hard link): both names show the same
// content as it is written, and the content lives while either name does.
// Native paths; a name beneath a held folder (FileSystem.h) is reached as
// the layer reaches it, with no symbolic link on the way.
#include <QString>

namespace platform {

// False when the new name exists, the two names are on different file
// systems, or the file system has no such links.
bool LinkFile(const QString &existingNativePath, const QString &newNativePath);

} // namespace platform
