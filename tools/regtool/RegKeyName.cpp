/*
 * Turns a key as an administrator writes it into a hive and a path below it, and back into text.
 * One table of hive names serves both directions: Parse accepts either spelling, FullName writes
 * the long one. A parsed key also tells whether this process may write it and which type the
 * updater expects for a value in it.
 */
#include "tools/regtool/RegKeyName.h"

#include "common/VarsInit.h"
#include "params/UpdaterParams.h"
#include "platform/RegistryFolder.h"

#include <QStringList>

namespace {

struct THiveName {
    const char *Long;
    const char *Short;
    platform::RegHive Hive;
};

constexpr THiveName Hives[] = {
    {"HKEY_CURRENT_USER", "HKCU", platform::RegHive::CurrentUser},
    {"HKEY_LOCAL_MACHINE", "HKLM", platform::RegHive::LocalMachine},
};

} // namespace

TRegKeyName TRegKeyName::Parse(const QString &text)
{
    // Empty parts are dropped, so leading, doubled and closing separators vanish:
    // "\HKCU\Software\\Pelmar\" gives the hive HKCU and the path "Software\Pelmar".
    QStringList parts = text.trimmed().split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        throw ERegToolError(QStringLiteral("No key given"));
    const QString hive = parts.takeFirst();
    for (const THiveName &h : Hives) {
        if (hive.compare(QLatin1String(h.Long), Qt::CaseInsensitive) == 0
            || hive.compare(QLatin1String(h.Short), Qt::CaseInsensitive) == 0)
            return {h.Hive, parts.join(QLatin1Char('\\'))};
    }
    throw ERegToolError(QStringLiteral("Unknown hive \"%1\" in key \"%2\" (HKEY_CURRENT_USER or HKCU, "
                                       "HKEY_LOCAL_MACHINE or HKLM)")
                            .arg(hive, text));
}

QString TRegKeyName::FullName() const
{
    for (const THiveName &h : Hives)
        if (h.Hive == Hive)
            return Path.isEmpty() ? QLatin1String(h.Long) : QLatin1String(h.Long) + QLatin1Char('\\') + Path;
    return Path;
}

void TRegKeyName::CheckWritable() const
{
    // For the machine hive the right to write it decides alone; the folder check below concerns
    // the user hive.
    if (Hive == platform::RegHive::LocalMachine) {
        if (!platform::MayWriteMachineHive())
            throw ERegToolError(QStringLiteral("%1 is read-only for this user: the machine-wide settings in %2 are "
                                               "changed by root (sudo updater-reg ...)")
                                    .arg(FullName(), platform::RegistryFileName(Hive)));
        return;
    }
    const QString foreign = platform::FolderOfAnotherUser(platform::RegistryDirectory());
    if (!foreign.isEmpty())
        throw ERegToolError(QStringLiteral("%1 is not changed by root here: the settings folder %2 is that user's (%3), "
                                           "and a database root made there would be one that user cannot use; run the "
                                           "tool as that user, or write HKEY_LOCAL_MACHINE for every user of the machine")
                                .arg(FullName(), platform::RegistryDirectory(), foreign));
}

std::optional<platform::RegDataType> TRegKeyName::UpdaterValueType(const QString &name) const
{
    // The closing backslash keeps an application whose name merely begins with AppName from
    // matching. It may be the same one that opens "\Updater", so both "...\AppName\Updater" and
    // deeper keys pass.
    const QString base = QStringLiteral("Software\\Pelmar\\") + Vars().AppName + QLatin1Char('\\');
    if (!Path.startsWith(base, Qt::CaseInsensitive) || !Path.endsWith(QStringLiteral("\\Updater"), Qt::CaseInsensitive))
        return std::nullopt;
    // Every updater value that is not a string is taken as a DWORD; an unknown name gives nullopt,
    // as a foreign key does.
    for (const TUpdaterValue &value : UpdaterValues())
        if (value.Name.compare(name, Qt::CaseInsensitive) == 0)
            return value.Type == tpString ? platform::RegDataType::String : platform::RegDataType::DWord;
    return std::nullopt;
}

TRegKeyName TRegKeyName::Child(const QString &name) const
{
    // An empty path means the hive itself, where a separator would leave the path with a leading
    // backslash.
    return {Hive, Path.isEmpty() ? name : Path + QLatin1Char('\\') + name};
}
