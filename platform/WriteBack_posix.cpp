#include "platform/WriteBack.h"

#include <fcntl.h>

namespace platform {

void StartWriteBack(QFileDevice &AFile, qint64 AOffset, qint64 ALength)
{
    const int fd = AFile.handle();
    if (fd >= 0 && ALength > 0)
        ::sync_file_range(fd, AOffset, ALength, SYNC_FILE_RANGE_WRITE);
}

} // namespace platform
