/*
 * Prints the keys and values the updater would use for the client in a folder, and opens the
 * registry for reading only. The arguments give the folder and the name parts, the client's
 * program file gives the version, and the updater's own functions build the key names from these.
 * userKeyRead then picks the user's key that really supplies the values. PrintUpdaterKeys opens
 * that key and the machine key, and looks up each value in the user's key, then the machine's,
 * then among the defaults.
 */
#include "tools/regtool/RegWhere.h"

#include "common/VarsInit.h"
#include "params/UpdaterKeys.h"
#include "params/UpdaterParams.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "tools/regtool/RegValue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

using platform::RegHive;
using platform::TRegistry;

namespace {

struct TWhereArgs {
    QString Folder;
    QString Prefix;
    QString RegName;
};

TWhereArgs parseWhere(const QStringList &args)
{
    TWhereArgs parsed;
    // Without a FOLDER the tool's own program folder is taken; it must pass the folder test below
    // as well.
    parsed.Folder = platform::Process::ProgramFolder();
    bool folderGiven = false;
    for (const QString &arg : args) {
        // The text after the colon when the argument is this switch, in either case:
        // "/prefix:Beta" gives "Beta". "/PREFIX:" gives an empty text, which still counts as the
        // switch.
        const auto value = [&](const char *name) -> std::optional<QString> {
            const QString prefix = QLatin1String(name) + QLatin1Char(':');
            if (arg.startsWith(prefix, Qt::CaseInsensitive))
                return arg.mid(prefix.size());
            return std::nullopt;
        };
        if (auto prefix = value("/PREFIX"))
            parsed.Prefix = *prefix;
        else if (auto regName = value("/REGNAME"))
            parsed.RegName = *regName;
        else if (!folderGiven) {
            // Switches are tried first, so a folder that starts with a slash lands here. A second
            // argument that is no switch is a usage error.
            parsed.Folder = arg;
            folderGiven = true;
        } else
            throw ERegToolError(QStringLiteral("Usage: updater-reg where [FOLDER] [/PREFIX:P] [/REGNAME:R]"));
    }
    if (!QFileInfo(parsed.Folder).isDir())
        throw ERegToolError(QStringLiteral("No folder \"%1\" (updater-reg where [FOLDER] [/PREFIX:P] [/REGNAME:R])")
                                .arg(parsed.Folder));
    return parsed;
}

// The key as the accessor takes it, from a full name.
QString accessorPath(const QString &fullName)
{
    // Cuts off the hive's name and keeps the backslash: "HKEY_CURRENT_USER\Software\X" becomes
    // "\Software\X". The hive has to be set on the accessor itself.
    return fullName.mid(fullName.indexOf(QLatin1Char('\\')));
}

// The user's key that the next run reads: the key of the version, or when
// it is not there yet the earlier minor version's key that the run copies
// to it first (as the start-up does, at most two minor versions back).
QString userKeyRead(TRegistry &user, const std::optional<TClientVersion> &version, const QString &regName,
                    QString &note)
{
    const QString root = UserRegistryRoot(RegistryBase(), version, regName);
    // No earlier key is looked for when there is no version to count back from, no lower minor
    // version, or the key is there already.
    if (!version || version->Minor == 0 || user.KeyExists(root))
        return UserUpdaterKeyName(root);
    // The nearest version wins: 5.7 tries 5.6, then 5.5, while 5.1 tries just 5.0. The second
    // bound keeps the minor version from going below zero, and the major version is never crossed.
    for (int back = 1; back <= 2 && back <= version->Minor; ++back) {
        const QString earlier = UserRegistryRoot(RegistryBase(), TClientVersion{version->Major, version->Minor - back}, regName);
        if (user.KeyExists(earlier)) {
            note = QStringLiteral(" (not there yet: the next run copies the key of version %1.%2 to it first)")
                       .arg(version->Major)
                       .arg(version->Minor - back);
            return UserUpdaterKeyName(earlier);
        }
    }
    // With no earlier key either, the version's own key is named although it is missing. It then
    // fails to open, and the values come from the machine key or the defaults.
    return UserUpdaterKeyName(root);
}

// "    Name    REG_SZ    value    (user)", with a warning for a kind the
// updater does not read.
QString valueLine(const TUpdaterValue &value, TRegistry *source, const char *from)
{
    // No source means that neither key has the value, and its built-in default is shown.
    if (!source) {
        const QString text = value.Default.toString();
        return QStringLiteral("    %1    %2    %3    (default)")
            .arg(value.Name, value.Type == tpString ? QStringLiteral("REG_SZ") : QStringLiteral("REG_DWORD"), text);
    }
    // Read raises on a missing value, so the caller passes a source only after ValueExists.
    const TRegValue stored = TRegValue::Read(*source, value.Name);
    const platform::RegDataType expected = value.Type == tpString ? platform::RegDataType::String : platform::RegDataType::DWord;
    // A REG_DWORD is shown in decimal here, unlike in query: 26 and not 0x1a.
    QString line = QStringLiteral("    %1    %2    %3    (%4)")
                       .arg(value.Name, stored.TypeName(),
                            stored.Type == platform::RegDataType::DWord ? QString::number(stored.DWord) : stored.DisplayData(),
                            QLatin1String(from));
    // REG_EXPAND_SZ is accepted where text is expected; other differences in kind get the warning.
    if (stored.Type != expected && !(expected == platform::RegDataType::String && stored.Type == platform::RegDataType::ExpandString))
        line += QStringLiteral(": the updater ends with an error, %1 expected").arg(platform::RegDataTypeName(expected));
    return line;
}

// A missing key is a normal result, reported through open. Only a store that cannot be used
// raises, so that its values are not passed off as defaults.
void openOrFail(TRegistry &reg, const QString &fullName, bool &open)
{
    open = reg.OpenKeyReadOnly(accessorPath(fullName));
    if (!open && !reg.StoreProblem().isEmpty())
        throw ERegToolError(QStringLiteral("The registry database cannot be used: ") + reg.StoreProblem());
}

} // namespace

int PrintUpdaterKeys(const QStringList &args, QTextStream &out)
{
    const TWhereArgs where = parseWhere(args);
    const QString regName = JoinWithUnderscore(where.Prefix, where.RegName);
    const QString exe = QDir(where.Folder).absoluteFilePath(Vars().ClientExeName);
    const std::optional<TClientVersion> version = ClientVersionOf(exe);
    // A missing client is no error: the keys are then those of a client without a version.
    if (!QFile::exists(exe))
        out << QStringLiteral("Client: %1 is not there (read as a client without a version resource)\n").arg(exe);
    else if (version)
        out << QStringLiteral("Client: %1, version %2.%3\n").arg(exe).arg(version->Major).arg(version->Minor);
    else
        out << QStringLiteral("Client: %1, no version resource\n").arg(exe);

    TRegistry user(platform::KEY_READ);
    // Filled by userKeyRead only when the values come from an earlier version's key.
    QString note;
    const QString userKey = userKeyRead(user, version, regName, note);
    const QString machineKey = MachineUpdaterKeyName(MachineRegistryRoot(regName));
    // Names the key of the client's own version, while userKey, from which the values are read,
    // may be an earlier one. For a 5.7 client with only a 5.6 key, the line shows the 5.7 key and
    // the note mentions 5.6.
    out << QStringLiteral("User key: %1%2, in %3\n")
               .arg(UserUpdaterKeyName(UserRegistryRoot(RegistryBase(), version, regName)), note,
                    platform::RegistryFileName(RegHive::CurrentUser));
    const QString machineFile = platform::RegistryFileName(RegHive::LocalMachine);
    out << QStringLiteral("Machine key: %1, in %2%3\n")
               .arg(machineKey, machineFile, QFile::exists(machineFile) ? QString() : QStringLiteral(" (not there)"));

    TRegistry machine(platform::KEY_READ);
    machine.SetRootKey(RegHive::LocalMachine);
    bool userOpen = false;
    bool machineOpen = false;
    openOrFail(user, userKey, userOpen);
    openOrFail(machine, machineKey, machineOpen);
    out << QStringLiteral("Values as the updater takes them:\n");
    // The choice is made value by value, not key by key: a user key that lacks one value still
    // supplies the others, and the missing one comes from the machine key or the default.
    for (const TUpdaterValue &value : UpdaterValues()) {
        if (userOpen && user.ValueExists(value.Name))
            out << valueLine(value, &user, "user") << '\n';
        else if (machineOpen && machine.ValueExists(value.Name))
            out << valueLine(value, &machine, "machine") << '\n';
        else
            out << valueLine(value, nullptr, "default") << '\n';
    }
    return 0;
}
