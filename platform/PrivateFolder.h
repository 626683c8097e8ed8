#pragma once
// Folders that hold one user's own state (registry, locks, sockets, logs),
// or the state that the members of a group share, and the files in them.
//
// What the updater keeps there is trusted only when it is its own: a folder
// another user owns is refused, and a file is used only when it is a regular
// file of the user (in a group's folder: of the group, closed to others) with
// the links it should have. Nothing there is ever followed through a link.
// Paths are native.
#include <QFile>
#include <QString>

namespace platform {

// Creates the native folder with every missing parent, each new one readable
// by its owner only (0700); existing folders keep their modes. True when the
// folder exists afterwards.
bool MakePrivateFolder(const QString &nativePath);

enum class TFolderSharing {
    Owner, // the user's alone: 0700
    Group, // the folder's group shares it: 2770
};

// Makes the folder (missing parents 0700) or takes the existing one and
// brings it to the sharing's mode. Refused, with the reason in AProblem (the
// folder, its owner and mode), when the name is a link or no folder, when
// another user owns it, and for Group when it is not the group's folder
// closed to others with the user in that group.
bool MakeOwnFolder(const QString &nativePath, TFolderSharing sharing, QString &AProblem);

enum class TOwnFile {
    Missing, // no such name
    Own,     // a file that may be read and written
    Foreign, // a link, no regular file, another's, or with other links
};

// Looks at the name without following it. ALinks is the number of names
// the file must have (a partial download has its staged copy as well).
TOwnFile CheckOwnFile(const QString &nativePath, TFolderSharing sharing, int ALinks, QString &AProblem);

// CheckOwnFile, and a Foreign name removed (the entry itself, never what it
// leads to). True when the name is free or holds an own file afterwards.
bool ClearForeignFile(const QString &nativePath, TFolderSharing sharing, int ALinks, QString &AProblem);

// Opens the file into AFile without following a link (ReadOnly; ReadWrite,
// which creates a missing file with 0600, or 0660 in a group's folder; with
// Truncate) and checks what was opened as CheckOwnFile does. False with
// AProblem set when it cannot be opened or is not the user's own.
bool OpenOwnFile(QFile &AFile, const QString &nativePath, QIODevice::OpenMode mode, TFolderSharing sharing, int ALinks,
                 QString &AProblem);

} // namespace platform
