#pragma once
// A program folder that the users of a machine share through its group
// (owned by root and the group, setgid, group-writable): whether this user
// may change it, and the group's write permission on what the run makes
// there, so that the next member's run can replace it. Paths are in Windows
// or native form.
#include <QString>

namespace platform {

struct TFolderAccess {
    bool Exists = false;
    bool Writable = false;      // this user may make, rename and remove names in it
    bool GroupWritable = false; // its group may
    QString Owner;              // user name, or the number without an entry
    QString Group;
    QString Mode;               // octal, four digits ("2775")
    QString UserName;           // the user of the process
};

TFolderAccess ReadFolderAccess(const QString &folder);

// Gives a file or folder that the run made the group's write permission
// when the folder it is in has it. True when done or not needed; false with
// the system's reason otherwise.
bool ShareWithFolderGroup(const QString &path);

// True when the error of a failed change of a file's mode says that only its
// owner may change it (another member's file); where the folder allows, the
// file can still be removed, since its mode does not guard its name.
bool OnlyTheOwnerMayChangeMode(int error);

} // namespace platform
