#pragma once
// The SQLite database behind one registry hive. TRegistry owns one store per
// hive it works on; nothing else uses this class.
//
// Schema: keys(id, parent, name) with the hive's root as the implicit id 0,
// and "values"(key, name, type, data) with the Windows type codes (1 string,
// 2 expandable string, 3 binary, 4 DWORD); strings are kept as text and DWORDs
// as integers so that the sqlite3 tool shows them readably. Names compare with
// COLLATE NOCASE. Every write is one IMMEDIATE transaction (or part of the
// batch that StartBatch opens); WAL mode and a busy timeout let several
// processes read and write the same file, and what SQLite refuses at once
// rather than waiting (switching a new file to WAL, taking the write lock
// while others do) is tried again within that timeout. The machine hive,
// when written, keeps a rollback journal instead of WAL: users who may not
// write its folder can still read it.
#include "platform/Registry.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace platform {

class TRegistryStore {
public:
    struct Value {
        RegDataType Type = RegDataType::None;
        QString Text;       // String, ExpandString
        quint32 DWord = 0;  // DWord
        QByteArray Binary;  // Binary and unknown kinds
    };

    // The store of the hive, or null when the hive has no database (the
    // machine hive without its file) or the file cannot be opened; then
    // problem (when given) says which file and why, empty for a machine hive
    // that has no file.
    static std::unique_ptr<TRegistryStore> Open(RegHive hive, QString *problem = nullptr,
                                                RegMachineHive machine = RegMachineHive::ReadOnly);
    ~TRegistryStore();
    TRegistryStore(const TRegistryStore &) = delete;
    TRegistryStore &operator=(const TRegistryStore &) = delete;

    bool ReadOnly() const { return FReadOnly; }
    QString FileName() const { return FFileName; }

    // Key ids; 0 is the hive's root.
    std::optional<qint64> FindKey(const QStringList &path);
    std::optional<qint64> CreateKey(const QStringList &path);
    bool KeyAlive(qint64 key);
    bool DeleteKey(qint64 key);
    QStringList SubkeyNames(qint64 key);
    QStringList ValueNames(qint64 key);

    std::optional<Value> ReadValue(qint64 key, const QString &name);
    bool WriteValue(qint64 key, const QString &name, const Value &value);
    bool DeleteValue(qint64 key, const QString &name);

    // Copies the subtree of source below the key at target (created when
    // missing), values of the same name replaced; refused when target lies
    // inside source.
    bool CopyTree(const QStringList &source, const QStringList &target);

    // One transaction for every write until CommitBatch; RollbackBatch, or
    // the store's end, drops them. False when one is open already.
    bool StartBatch();
    bool CommitBatch();
    void RollbackBatch();

private:
    TRegistryStore(sqlite3 *db, const QString &fileName, bool readOnly);
    class Transaction;
    class Statement;
    std::optional<qint64> findKey(const QStringList &path);
    std::optional<qint64> createKey(const QStringList &path);

    sqlite3 *FDb;
    QHash<const char *, sqlite3_stmt *> FStatements; // by their fixed text
    QString FFileName;
    bool FReadOnly;
    bool FInBatch = false;
};

} // namespace platform
