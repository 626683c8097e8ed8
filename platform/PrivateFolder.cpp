#include "platform/PrivateFolder.h"

#include <QDir>
#include <QFileInfo>

namespace platform {

bool MakePrivateFolder(const QString &nativePath)
{
    if (nativePath.isEmpty())
        return false;
    const QString clean = QDir::cleanPath(QDir(nativePath).absolutePath());
    if (QFileInfo(clean).isDir())
        return true;
    const QFileDevice::Permissions ownerOnly =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    QString prefix;
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        prefix += QLatin1Char('/') + part;
        if (QFileInfo(prefix).isDir())
            continue;
        // Another process may create the same folder at the same moment.
        if (!QDir().mkdir(prefix, ownerOnly) && !QFileInfo(prefix).isDir())
            return false;
    }
    return true;
}

} // namespace platform
