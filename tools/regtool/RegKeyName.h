#pragma once
// A registry key as administrators write it: the hive by its long or short
// name ("HKEY_CURRENT_USER", "HKCU", "HKEY_LOCAL_MACHINE", "HKLM") and the
// path below it with "\" as separator. The current user's hive is written
// by that user; the machine hive, read by every user, is written by root.
#include "base/Exception.h"
#include "platform/Registry.h"

#include <QString>
#include <optional>

// Every error of the settings tool: bad arguments, a missing key or value,
// a write refused, a line of an import file that cannot be read.
UPDATER_EXCEPTION(ERegToolError, Exception)

struct TRegKeyName {
    platform::RegHive Hive = platform::RegHive::CurrentUser;
    QString Path;                        // below the hive, no leading or closing "\"

    // Raises ERegToolError for an unknown hive or an empty name.
    static TRegKeyName Parse(const QString &text);

    // "HKEY_CURRENT_USER\Software\..." (the hive alone for an empty path).
    QString FullName() const;
    // The path as the registry accessor takes it: absolute, "\" first.
    QString AccessorPath() const { return QLatin1Char('\\') + Path; }
    // Raises ERegToolError when this process may not change the key: the
    // machine hive unless run as root; the user hive when run as root in a
    // folder of another user (a database made there would be root's).
    void CheckWritable() const;
    // The kind the updater reads the value name as, when the key is one of
    // the updater's own (…\Pelmar\ClientUpdater\…\Updater).
    std::optional<platform::RegDataType> UpdaterValueType(const QString &name) const;
    TRegKeyName Child(const QString &name) const;
};
