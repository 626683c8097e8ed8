#include "tools/regtool/RegKeyName.h"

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
    if (!Writable())
        throw ERegToolError(QStringLiteral("%1 is read-only: the machine-wide settings are read from %2/registry.db "
                                           "and changed by the system's administrator there")
                                .arg(FullName(), platform::MachineRegistryDirectory()));
}

TRegKeyName TRegKeyName::Child(const QString &name) const
{
    return {Hive, Path.isEmpty() ? name : Path + QLatin1Char('\\') + name};
}
