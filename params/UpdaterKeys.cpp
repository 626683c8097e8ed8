#include "params/UpdaterKeys.h"

#include "common/Conversions.h"
#include "common/VarsInit.h"
#include "platform/FileSystem.h"
#include "platform/VersionInfo.h"

#include <QStringList>

namespace {

QString keyName(const char *hive, const QString &root)
{
    const QStringList parts = (root + UpdaterSectionName()).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    return QLatin1String(hive) + QLatin1Char('\\') + parts.join(QLatin1Char('\\'));
}

} // namespace

std::optional<TClientVersion> ClientVersionOf(const QString &clientExe)
{
    const std::optional<platform::TFixedFileInfo> info =
        platform::ReadFixedFileInfo(platform::FileSystem::NativePath(NormalizePath(clientExe)));
    if (!info)
        return std::nullopt;
    return TClientVersion{int(info->FileVersionMS >> 16), int(info->FileVersionMS & 0xFFFF)};
}

QString RegistryBase()
{
    return QStringLiteral("\\Software\\Pelmar\\") + Vars().AppName + QLatin1Char('\\');
}

QString UserRegistryRoot(const QString &base, const std::optional<TClientVersion> &version, const QString &regName)
{
    if (!version)
        return JoinWithUnderscore(base, regName) + QLatin1Char('\\');
    return JoinWithUnderscore(base + QString::number(version->Major) + QLatin1Char('.') + QString::number(version->Minor),
                              regName)
           + QLatin1Char('\\');
}

QString MachineRegistryRoot(const QString &regName)
{
    // Without a name the user's form ends in "\\"; the key is the same.
    return regName.isEmpty() ? RegistryBase() : UserRegistryRoot(RegistryBase(), std::nullopt, regName);
}

QString UpdaterSectionName()
{
    return QStringLiteral("Updater");
}

QString UserUpdaterKeyName(const QString &root)
{
    return keyName("HKEY_CURRENT_USER", root);
}

QString MachineUpdaterKeyName(const QString &root)
{
    return keyName("HKEY_LOCAL_MACHINE", root);
}
