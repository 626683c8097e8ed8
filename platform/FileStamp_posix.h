#pragma once
// The stamp of a file from a stat the caller has made already, so that a
// listing that stats every file gives each one's stamp without a second call.
#include "platform/FileStamp.h"

#include <sys/stat.h>

namespace platform {

// Unknown (Known() false) for anything but a regular file.
TFileStamp FileStampOf(const struct stat &st);

} // namespace platform
