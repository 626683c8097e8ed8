#pragma once
// The folders and files of the registry's databases as the system sees
// them: why one cannot be used (its owner, its mode and the system's
// reason), and the machine hive's folder, made readable by every user.
#include <QString>

namespace platform {

// Why this process cannot use the folder (read, write and enter it) or make
// it: the first folder on the way that stops it, with the system's reason,
// its owner and mode, and who this process runs as. Empty when nothing
// stops it.
QString RegistryFolderProblem(const QString &folder);
// The same for an existing file that must be read, or read and written.
enum class RegFileUse { Read, ReadWrite };
QString RegistryFileProblem(const QString &file, RegFileUse use);

// Whether this process may write the machine hive: it runs as the system's
// administrator (root).
bool MayWriteMachineHive();
// When this process runs as root and the folder, or the nearest of its
// parents that is there, belongs to another user: that folder and its
// owner ("/home/u/.config: owner u (uid 1000)"). Empty otherwise. A folder
// made there by root would be one that user cannot use.
QString FolderOfAnotherUser(const QString &folder);

// Makes the folder with its missing parents, each new one mode 0755 whatever
// the umask, so that every user can read the machine hive; false when it
// cannot be made.
bool MakeMachineFolder(const QString &folder);
// Gives the file mode 0644 (read by every user, written by its owner).
bool MakeReadableByAll(const QString &file);

} // namespace platform
