#pragma once
// Whether a failure was the disk's lack of space (a full file system, or the
// user's quota used up), told by the system's reason that the error's text
// carries: the errors of the run name it, whatever class raised them.
#include <QString>

namespace platform {

bool IsLackOfSpaceText(const QString &text);

} // namespace platform
