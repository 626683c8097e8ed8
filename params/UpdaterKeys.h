#pragma once
// The registry keys the updater reads its values from: the user's key,
// which follows the client's version, and the machine's key, which does not,
// so that settings rolled out for a whole machine survive client updates.
//
//   HKEY_CURRENT_USER\Software\Pelmar\ClientUpdater\2.50_R\Updater   (version 2.50, RegName R)
//   HKEY_CURRENT_USER\Software\Pelmar\ClientUpdater\_R\Updater       (no version resource)
//   HKEY_LOCAL_MACHINE\Software\Pelmar\ClientUpdater\_R\Updater      (any version)
//
// With an empty RegName the parts "_R" fall away (…\ClientUpdater\2.50\Updater,
// …\ClientUpdater\Updater).
#include <QString>
#include <optional>

struct TClientVersion {
    int Major = 0;
    int Minor = 0;
};

// The major and minor file version of the client's executable (Windows-form
// path), or nothing when it has no version resource.
std::optional<TClientVersion> ClientVersionOf(const QString &clientExe);

// "\Software\Pelmar\" + AppName + "\": the root before any tag.
QString RegistryBase();
// The user's registry root below base: base + "2.50" joined with RegName by
// "_", or base joined with RegName when there is no version; "\" at the end.
QString UserRegistryRoot(const QString &base, const std::optional<TClientVersion> &version, const QString &regName);
// The machine's registry root: the user's root without a version.
QString MachineRegistryRoot(const QString &regName);

// The section of the updater's values below either root.
QString UpdaterSectionName();
// "HKEY_CURRENT_USER" or "HKEY_LOCAL_MACHINE" + the root and section, with
// the empty parts of the root left out, as the registry reads the key.
QString UserUpdaterKeyName(const QString &root);
QString MachineUpdaterKeyName(const QString &root);
