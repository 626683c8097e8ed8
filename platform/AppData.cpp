#include "platform/AppData.h"

#include "platform/FileSystem.h"
#include "platform/PrivateFolder.h"

#include <QDir>
#include <QFileInfo>

namespace platform {

QString AppDataFolderName()
{
    QString folder = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative value is invalid by the XDG rules and is ignored.
    if (folder.isEmpty() || QDir::isRelativePath(folder))
        folder = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(folder);
}

QString AppDataFolder()
{
    const QString folder = AppDataFolderName();
    MakePrivateFolder(folder);
    return FileSystem::WindowsPath(folder);
}

QString MachineStateFolder(const QString &AName)
{
    const QString folder = QStringLiteral("/var/lib/") + AName;
    const QFileInfo info(folder);
    return info.isDir() && info.isWritable() && info.isExecutable() ? folder : QString();
}

} // namespace platform
