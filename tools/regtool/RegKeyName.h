#pragma once
// A registry key as administrators write it: the hive by its long or short
// name ("HKEY_CURRENT_USER", "HKCU", "HKEY_LOCAL_MACHINE", "HKLM") and the
// path below it with "\" as separator. The current user's hive is the one
// the updater writes; the machine hive is read from the machine-wide
// database and never written.
#include "common/Exception.h"
#include "platform/Registry.h"

#include <QString>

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
    bool Writable() const { return Hive == platform::RegHive::CurrentUser; }
    // Raises ERegToolError "... is read-only ..." for the machine hive.
    void CheckWritable() const;
    TRegKeyName Child(const QString &name) const;
};
