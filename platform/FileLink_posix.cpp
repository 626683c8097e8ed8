#include "platform/FileLink.h"

#include <QFile>

#include <unistd.h>

namespace platform {

bool LinkFile(const QString &existingNativePath, const QString &newNativePath)
{
    return ::link(QFile::encodeName(existingNativePath).constData(), QFile::encodeName(newNativePath).constData()) == 0;
}

} // namespace platform
