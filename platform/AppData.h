#pragma once
// The user's application-data folder: $XDG_DATA_HOME, by default
// ~/.local/share, in the place of the Windows per-user application data.
#include <QString>

namespace platform {

// Windows form, without a closing separator. The folder is created (0700)
// when it does not exist yet; the path is returned either way.
QString AppDataFolder();

} // namespace platform
