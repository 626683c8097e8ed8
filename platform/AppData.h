#pragma once
// The user's application-data folder: $XDG_DATA_HOME, by default
// ~/.local/share, in the place of the Windows per-user application data, and
// the machine's folder for the state that the users of a program share.
#include <QString>

namespace platform {

// Windows form, without a closing separator. The folder is created (0700)
// when it does not exist yet; the path is returned either way.
QString AppDataFolder();
// The same folder, native, without a look at the disk.
QString AppDataFolderName();

// The machine's state folder of a program, /var/lib/<AName> (native), when it
// exists and the user may make files in it (a member of its group); else
// empty. Made by the program's package, never here.
QString MachineStateFolder(const QString &AName);

} // namespace platform
