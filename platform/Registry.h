#pragma once
// The registry: two hives of keys with typed values, kept in one SQLite
// database per hive so that several processes can share them safely.
// HKEY_CURRENT_USER lives in $XDG_CONFIG_HOME/pelmar/registry.db (or in
// $PELMAR_REGISTRY_DIR/registry.db); HKEY_LOCAL_MACHINE is read from
// /etc/pelmar/registry.db when present, and written only by an accessor made
// for it (the settings tool run as root).
//
// TRegistry is the accessor: a hive, an access mask and at most one open key,
// like the system accessor it stands in for. Key paths use "\" as separator;
// a leading "\" makes a path absolute, otherwise it is relative to the open key.
// Empty parts ("a\\b", a closing "\") are ignored. Names of keys and values
// compare without regard to case (ASCII letters only, as SQLite's NOCASE).
// Without an open key no value can be read or written.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

namespace platform {

enum class RegHive { CurrentUser, LocalMachine };
enum class RegDataType { None, String, ExpandString, DWord, Binary };
// Whether this accessor may change the machine hive. Its database file and
// folder are then made readable by every user.
enum class RegMachineHive { ReadOnly, Writable };

constexpr unsigned KEY_READ = 0x20019;
constexpr unsigned KEY_WRITE = 0x20006;
constexpr unsigned KEY_ALL_ACCESS = 0xF003F;

struct RegValueInfo {
    RegDataType DataType = RegDataType::None;
    int DataSize = 0;
};

class TRegistry {
public:
    explicit TRegistry(unsigned access = KEY_ALL_ACCESS, RegMachineHive machine = RegMachineHive::ReadOnly);
    ~TRegistry();
    TRegistry(const TRegistry &) = delete;
    TRegistry &operator=(const TRegistry &) = delete;

    RegHive RootKey() const { return FRootKey; }
    void SetRootKey(RegHive hive);
    unsigned Access() const { return FAccess; }
    void SetAccess(unsigned access) { FAccess = access; }
    QString CurrentPath() const { return FCurrentPath; }

    // Why the hive's database cannot be used (its file and the reason), once
    // a key was asked of it; empty when it can, or when the machine hive
    // simply has no file.
    QString StoreProblem() const;

    // Opens (and with canCreate creates) the key; false when it cannot.
    // A key opened for reading only cannot be created or written.
    bool OpenKey(const QString &key, bool canCreate);
    bool OpenKeyReadOnly(const QString &key);
    void CloseKey();
    bool KeyExists(const QString &key) const;
    bool CreateKey(const QString &key);
    // Deletes the key with all its values and subkeys.
    bool DeleteKey(const QString &key);
    QStringList GetKeyNames() const;   // subkeys of the open key
    QStringList GetValueNames() const; // values of the open key

    bool ValueExists(const QString &name) const;
    bool GetDataInfo(const QString &name, RegValueInfo &info) const;
    RegDataType GetDataType(const QString &name) const;
    bool DeleteValue(const QString &name);

    // Reads raise ERegistryException "Invalid data type for '%s'" when the
    // value is of another kind (or missing), as the system accessor does,
    // followed by the key, the kind found and the kind expected
    // ("... in HKEY_CURRENT_USER\K: REG_SZ found, REG_DWORD expected").
    int ReadInteger(const QString &name) const;
    bool ReadBool(const QString &name) const;
    QString ReadString(const QString &name) const; // string or expandable string
    double ReadFloat(const QString &name) const;    // 8-byte binary
    qint64 ReadCurrencyRaw(const QString &name) const; // 8-byte binary, amount * 10000
    QByteArray ReadBinaryData(const QString &name) const;

    // Writes raise ERegistryException "Failed to set data for '%s'" on failure.
    void WriteInteger(const QString &name, int value);
    void WriteBool(const QString &name, bool value);
    void WriteString(const QString &name, const QString &value);
    void WriteExpandString(const QString &name, const QString &value);
    void WriteFloat(const QString &name, double value);
    void WriteCurrencyRaw(const QString &name, qint64 value);
    void WriteBinaryData(const QString &name, const QByteArray &value);

    // Copies the key with all its values and subkeys to target (created);
    // the source stays. Both paths are absolute within the hive.
    bool CopyKeyTree(const QString &source, const QString &target);

    // Every change of the hive until CommitTransaction is one transaction of
    // its database: other processes see all of it or nothing, and a run that
    // ends without the commit (RollbackTransaction, the accessor destroyed,
    // the process killed) leaves the hive as it was. False when the database
    // cannot be used or a transaction is already open.
    bool StartTransaction();
    bool CommitTransaction();
    void RollbackTransaction();

private:
    struct Impl;
    std::unique_ptr<Impl> FImpl;
    RegHive FRootKey = RegHive::CurrentUser;
    unsigned FAccess;
    RegMachineHive FMachine;
    QString FCurrentPath;
    bool FReadOnly = false;
};

// Folder of the current user's hive database (native form), created with
// mode 0700 on first use; the database file gets 0600.
QString RegistryDirectory();
// Folder of the machine hive's database: /etc/pelmar, or
// $PELMAR_MACHINE_REGISTRY_DIR when set.
QString MachineRegistryDirectory();
// The database file of the hive (native form).
QString RegistryFileName(RegHive hive);
// "REG_SZ", "REG_EXPAND_SZ", "REG_DWORD", "REG_BINARY", "REG_NONE".
QString RegDataTypeName(RegDataType type);

} // namespace platform
