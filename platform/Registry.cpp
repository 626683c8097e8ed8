/*
 * Turns calls on key paths and typed values into operations of a TRegistryStore, opened for the
 * chosen hive when first needed. Opening a key resolves its path to a numeric id; value calls then
 * work with that id, so they need a successful OpenKey or OpenKeyReadOnly first. Typed reads meet
 * in readKind and typed writes in writeValue, where a failure turns into an ERegistryException,
 * whereas the key calls report theirs by returning false. The open key, its path and the read-only
 * flag change together, and choosing another hive drops them along with the store.
 */
#include "platform/Registry.h"

#include "base/Exception.h"
#include "platform/RegistryStore.h"

#include <QDir>
#include <QtEndian>
#include <cstring>
#include <optional>

namespace platform {

namespace {

// Tested against the access mask in OpenKey: KEY_READ, 0x20019, lacks this bit and KEY_WRITE,
// 0x20006, has it.
constexpr unsigned KEY_SET_VALUE = 0x0002;
const QChar Separator = QLatin1Char('\\');

QStringList splitPath(const QString &path)
{
    // Empty parts ("a\\b", a trailing "\") name no key of their own.
    return path.split(Separator, Qt::SkipEmptyParts);
}

QString hiveName(RegHive hive)
{
    return hive == RegHive::LocalMachine ? QStringLiteral("HKEY_LOCAL_MACHINE") : QStringLiteral("HKEY_CURRENT_USER");
}

// The read that failed, as one who fixes the value needs it: the key, what
// is stored there and what the reader wanted.
[[noreturn]] void invalidType(const QString &name, const QString &where, const QString &found,
                              const QString &expected)
{
    if (where.isEmpty())
        throw ERegistryException(QStringLiteral("Invalid data type for '%1': no key is open").arg(name));
    throw ERegistryException(
        QStringLiteral("Invalid data type for '%1' in %2: %3 found, %4 expected").arg(name, where, found, expected));
}

[[noreturn]] void setFailed(const QString &name)
{
    throw ERegistryException(QStringLiteral("Failed to set data for '%1'").arg(name));
}

QByteArray eightBytes(const void *data)
{
    return QByteArray(static_cast<const char *>(data), 8);
}

} // namespace

// The store and the open key's id. Const methods of TRegistry can open the store too, because a
// const unique_ptr still points to a changeable object. An id belongs to the database it came
// from, so Reset drops both.
struct TRegistry::Impl {
    std::unique_ptr<TRegistryStore> store;
    // Set at the first attempt, whether or not it succeeds: a hive that cannot be opened is not
    // tried again on every call, and storeProblem keeps its reason until Reset.
    bool storeTried = false;
    QString storeProblem;
    // Zero is a valid id, the hive's root, so "no key open" needs the optional.
    std::optional<qint64> key; // the open key

    TRegistryStore *Store(RegHive hive, RegMachineHive machine)
    {
        if (!storeTried) {
            storeTried = true;
            store = TRegistryStore::Open(hive, &storeProblem, machine);
        }
        return store.get();
    }
    void Reset()
    {
        store.reset();
        storeTried = false;
        storeProblem.clear();
        key.reset();
    }
};

TRegistry::TRegistry(unsigned access, RegMachineHive machine)
    : FImpl(std::make_unique<Impl>()), FAccess(access), FMachine(machine)
{
}

// Defined here because unique_ptr can destroy Impl only where the struct is complete.
TRegistry::~TRegistry() = default;

void TRegistry::SetRootKey(RegHive hive)
{
    if (hive == FRootKey)
        return;
    CloseKey();
    // Destroying the store closes its connection, and SQLite then rolls back a transaction that
    // was not committed. The next call that needs a store opens the new hive.
    FImpl->Reset();
    FRootKey = hive;
}

// Path of key as a list of names from the hive's root: absolute with a
// leading "\", otherwise below the open key.
static QStringList resolvePath(const QString &key, const QString &currentPath)
{
    // A lone "\" gives an empty list, which the store takes as the hive's root.
    if (key.startsWith(Separator))
        return splitPath(key);
    // FCurrentPath has no leading separator: with "A\B" open, "C" gives A, B, C, and an empty key
    // gives the open key itself.
    return splitPath(currentPath) + splitPath(key);
}

QString TRegistry::StoreProblem() const
{
    return FImpl->storeProblem;
}

// Looks the key up first and creates it only when it is missing and canCreate allows it. On
// failure the key opened before stays open with its path.
bool TRegistry::OpenKey(const QString &key, bool canCreate)
{
    TRegistryStore *store = FImpl->Store(FRootKey, FMachine);
    if (!store)
        return false;
    const QStringList path = resolvePath(key, FCurrentPath);
    std::optional<qint64> id = store->FindKey(path);
    if (!id && canCreate)
        id = store->CreateKey(path);
    if (!id)
        return false;
    // Only now, with the path resolved and the new id found: CloseKey clears FCurrentPath, on
    // which a relative key depends, and resets FReadOnly, which is set again below.
    CloseKey();
    FImpl->key = id;
    FCurrentPath = path.join(Separator);
    // Decided once for as long as the key is open, so a later SetAccess applies from the next
    // OpenKey on. With KEY_READ, 0x20019 & 0x0002 is 0 and the key is read-only even in a writable
    // store.
    FReadOnly = store->ReadOnly() || !(FAccess & KEY_SET_VALUE);
    return true;
}

bool TRegistry::OpenKeyReadOnly(const QString &key)
{
    TRegistryStore *store = FImpl->Store(FRootKey, FMachine);
    if (!store)
        return false;
    const QStringList path = resolvePath(key, FCurrentPath);
    const std::optional<qint64> id = store->FindKey(path);
    if (!id)
        return false;
    CloseKey();
    FImpl->key = id;
    FCurrentPath = path.join(Separator);
    FReadOnly = true;
    return true;
}

void TRegistry::CloseKey()
{
    FImpl->key.reset();
    FCurrentPath.clear();
    FReadOnly = false;
}

bool TRegistry::KeyExists(const QString &key) const
{
    TRegistryStore *store = FImpl->Store(FRootKey, FMachine);
    return store && store->FindKey(resolvePath(key, FCurrentPath)).has_value();
}

bool TRegistry::CreateKey(const QString &key)
{
    TRegistryStore *store = FImpl->Store(FRootKey, FMachine);
    return store && store->CreateKey(resolvePath(key, FCurrentPath)).has_value();
}

bool TRegistry::DeleteKey(const QString &key)
{
    TRegistryStore *store = FImpl->Store(FRootKey, FMachine);
    if (!store)
        return false;
    const QStringList path = resolvePath(key, FCurrentPath);
    if (path.isEmpty())
        return false; // the hive itself
    const std::optional<qint64> id = store->FindKey(path);
    return id && store->DeleteKey(*id);
}

QStringList TRegistry::GetKeyNames() const
{
    TRegistryStore *store = FImpl->Store(FRootKey, FMachine);
    return store && FImpl->key ? store->SubkeyNames(*FImpl->key) : QStringList();
}

QStringList TRegistry::GetValueNames() const
{
    TRegistryStore *store = FImpl->Store(FRootKey, FMachine);
    return store && FImpl->key ? store->ValueNames(*FImpl->key) : QStringList();
}

bool TRegistry::ValueExists(const QString &name) const
{
    RegValueInfo info;
    return GetDataInfo(name, info);
}

// Does not raise for a missing value: without a store, an open key or such a value it returns
// false and leaves info at None and 0.
bool TRegistry::GetDataInfo(const QString &name, RegValueInfo &info) const
{
    info = RegValueInfo();
    TRegistryStore *store = FImpl->Store(FRootKey, FMachine);
    if (!store || !FImpl->key)
        return false;
    const auto value = store->ReadValue(*FImpl->key, name);
    if (!value)
        return false;
    info.DataType = value->Type;
    switch (value->Type) {
    // "abc" counts as (3 + 1) * 2 = 8 bytes and an empty string as 2.
    case RegDataType::String:
    case RegDataType::ExpandString:
        // UTF-16 with its closing zero, as the system counts it.
        info.DataSize = int(value->Text.size() + 1) * 2;
        break;
    case RegDataType::DWord:
        info.DataSize = 4;
        break;
    case RegDataType::Binary:
    case RegDataType::None:
        info.DataSize = int(value->Binary.size());
        break;
    }
    return true;
}

// None is returned both for a missing value and for one stored as REG_NONE; ValueExists tells them
// apart.
RegDataType TRegistry::GetDataType(const QString &name) const
{
    RegValueInfo info;
    GetDataInfo(name, info);
    return info.DataType;
}

bool TRegistry::DeleteValue(const QString &name)
{
    TRegistryStore *store = FImpl->Store(FRootKey, FMachine);
    return store && FImpl->key && !FReadOnly && store->DeleteValue(*FImpl->key, name);
}

// The open key's value, or ERegistryException when it is missing or of
// another kind than expected (sizeBytes: the only size that fits, 0 any).
static TRegistryStore::Value readKind(TRegistryStore *store, const std::optional<qint64> &key, RegHive hive,
                                      const QString &path, const QString &name,
                                      std::initializer_list<RegDataType> kinds, int sizeBytes = 0)
{
    // Left empty when no key is open, which invalidType takes as its sign. The root has an empty
    // path and shows as the hive's name alone.
    const QString where = key ? (path.isEmpty() ? hiveName(hive) : hiveName(hive) + Separator + path) : QString();
    QString expected = RegDataTypeName(*kinds.begin());
    if (sizeBytes)
        expected += QStringLiteral(" of %1 bytes").arg(sizeBytes);
    if (!store || !key)
        invalidType(name, where, QString(), expected);
    const auto value = store->ReadValue(*key, name);
    if (!value)
        invalidType(name, where, QStringLiteral("no such value"), expected);
    for (RegDataType kind : kinds)
        if (value->Type == kind) {
            // Checked here because callers copy 8 bytes out of Binary. A 4-byte value is reported
            // as "REG_BINARY of 4 bytes found, REG_BINARY of 8 bytes expected".
            if (sizeBytes && value->Binary.size() != sizeBytes)
                invalidType(name, where, RegDataTypeName(kind) + QStringLiteral(" of %1 bytes").arg(value->Binary.size()),
                            expected);
            return *value;
        }
    invalidType(name, where, RegDataTypeName(value->Type), expected);
}

// The stored number is unsigned: -1 was written as 4294967295, and the cast to int gives -1 again.
int TRegistry::ReadInteger(const QString &name) const
{
    return int(readKind(FImpl->Store(FRootKey, FMachine), FImpl->key, FRootKey, FCurrentPath, name, {RegDataType::DWord})
                   .DWord);
}

bool TRegistry::ReadBool(const QString &name) const
{
    return ReadInteger(name) != 0;
}

QString TRegistry::ReadString(const QString &name) const
{
    return readKind(FImpl->Store(FRootKey, FMachine), FImpl->key, FRootKey, FCurrentPath, name,
                    {RegDataType::String, RegDataType::ExpandString})
        .Text;
}

double TRegistry::ReadFloat(const QString &name) const
{
    const QByteArray data =
        readKind(FImpl->Store(FRootKey, FMachine), FImpl->key, FRootKey, FCurrentPath, name, {RegDataType::Binary}, 8)
            .Binary;
    double value;
    // readKind has ensured exactly 8 bytes; memcpy because a byte array promises no alignment for
    // a double.
    std::memcpy(&value, data.constData(), 8);
    return value;
}

qint64 TRegistry::ReadCurrencyRaw(const QString &name) const
{
    const QByteArray data =
        readKind(FImpl->Store(FRootKey, FMachine), FImpl->key, FRootKey, FCurrentPath, name, {RegDataType::Binary}, 8)
            .Binary;
    // 123400, the raw form of 12.34, is stored as the bytes 08 E2 01 and five zeros, and reads
    // back alike whatever the host's byte order.
    return qFromLittleEndian<qint64>(data.constData());
}

QByteArray TRegistry::ReadBinaryData(const QString &name) const
{
    // REG_NONE is accepted too, since the store hands over its content, like that of a type code
    // it does not know, as raw bytes.
    return readKind(FImpl->Store(FRootKey, FMachine), FImpl->key, FRootKey, FCurrentPath, name,
                    {RegDataType::Binary, RegDataType::None})
        .Binary;
}

static void writeValue(TRegistryStore *store, const std::optional<qint64> &key, bool readOnly,
                       const QString &name, const TRegistryStore::Value &value)
{
    // The order matters: key is dereferenced only once it is known to be set, and a read-only key
    // stops before the store is asked to write. Each cause ends in the same exception.
    if (!store || !key || readOnly || !store->WriteValue(*key, name, value))
        setFailed(name);
}

void TRegistry::WriteInteger(const QString &name, int value)
{
    TRegistryStore::Value v;
    v.Type = RegDataType::DWord;
    v.DWord = quint32(value);
    writeValue(FImpl->Store(FRootKey, FMachine), FImpl->key, FReadOnly, name, v);
}

void TRegistry::WriteBool(const QString &name, bool value)
{
    WriteInteger(name, value ? 1 : 0);
}

void TRegistry::WriteString(const QString &name, const QString &value)
{
    TRegistryStore::Value v;
    v.Type = RegDataType::String;
    v.Text = value;
    writeValue(FImpl->Store(FRootKey, FMachine), FImpl->key, FReadOnly, name, v);
}

void TRegistry::WriteExpandString(const QString &name, const QString &value)
{
    TRegistryStore::Value v;
    v.Type = RegDataType::ExpandString;
    v.Text = value;
    writeValue(FImpl->Store(FRootKey, FMachine), FImpl->key, FReadOnly, name, v);
}

void TRegistry::WriteFloat(const QString &name, double value)
{
    WriteBinaryData(name, eightBytes(&value));
}

void TRegistry::WriteCurrencyRaw(const QString &name, qint64 value)
{
    const qint64 little = qToLittleEndian(value);
    WriteBinaryData(name, eightBytes(&little));
}

void TRegistry::WriteBinaryData(const QString &name, const QByteArray &value)
{
    TRegistryStore::Value v;
    v.Type = RegDataType::Binary;
    v.Binary = value;
    writeValue(FImpl->Store(FRootKey, FMachine), FImpl->key, FReadOnly, name, v);
}

// Splits both paths without resolvePath, so the open key has no influence and a leading "\"
// changes nothing.
bool TRegistry::CopyKeyTree(const QString &source, const QString &target)
{
    TRegistryStore *store = FImpl->Store(FRootKey, FMachine);
    return store && store->CopyTree(splitPath(source), splitPath(target));
}

// The transaction belongs to the store, hence to the hive and not to the open key; other keys may
// be opened and closed while it runs.
bool TRegistry::StartTransaction()
{
    TRegistryStore *store = FImpl->Store(FRootKey, FMachine);
    return store && store->StartBatch();
}

bool TRegistry::CommitTransaction()
{
    TRegistryStore *store = FImpl->Store(FRootKey, FMachine);
    return store && store->CommitBatch();
}

void TRegistry::RollbackTransaction()
{
    if (TRegistryStore *store = FImpl->Store(FRootKey, FMachine))
        store->RollbackBatch();
}

QString RegistryDirectory()
{
    // Absolute, so that a later change of the current folder does not move
    // the hive.
    const QString overridden = qEnvironmentVariable("PELMAR_REGISTRY_DIR");
    if (!overridden.isEmpty())
        return QDir::cleanPath(QDir(overridden).absolutePath());
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME counts as not set, since it would depend on the current folder.
    if (config.isEmpty() || QDir::isRelativePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/pelmar");
}

QString MachineRegistryDirectory()
{
    const QString overridden = qEnvironmentVariable("PELMAR_MACHINE_REGISTRY_DIR");
    return overridden.isEmpty() ? QStringLiteral("/etc/pelmar") : QDir::cleanPath(QDir(overridden).absolutePath());
}

// The environment is read at each call, but an open store keeps its file; a change takes effect
// with the next store that is opened.
QString RegistryFileName(RegHive hive)
{
    return (hive == RegHive::LocalMachine ? MachineRegistryDirectory() : RegistryDirectory())
           + QStringLiteral("/registry.db");
}

QString RegDataTypeName(RegDataType type)
{
    // No default branch, so that compilers can warn of an enumerator without a name; None takes
    // the return below.
    switch (type) {
    case RegDataType::String: return QStringLiteral("REG_SZ");
    case RegDataType::ExpandString: return QStringLiteral("REG_EXPAND_SZ");
    case RegDataType::DWord: return QStringLiteral("REG_DWORD");
    case RegDataType::Binary: return QStringLiteral("REG_BINARY");
    case RegDataType::None: break;
    }
    return QStringLiteral("REG_NONE");
}

} // namespace platform
