/*
 * Keeps one hive as a tree of keys with their values in a SQLite database. Open finds or makes the
 * file, checks that it can be used and prepares the tables; after that, keys go by row id, with 0
 * for the root, which has no row. Changes run in a Transaction that holds the write lock, or join
 * the batch between StartBatch and CommitBatch; without a commit they are rolled back. Statement
 * wraps prepared SQL and returns statements of fixed text to the cache FStatements, so even reads
 * change the store object.
 */
#include "platform/RegistryStore.h"

#include "platform/PrivateFolder.h"
#include "platform/RegistryFolder.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QUrl>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace platform {

namespace {

// Serves both as SQLite's own busy timeout and as the deadline in execPatiently. A try that starts
// just before the deadline can wait once more inside SQLite, so a call may take about twice this.
constexpr int BusyTimeoutMs = 10000;

// Type codes as the Windows registry numbers them.
int typeCode(RegDataType type)
{
    // These numbers are stored in the database, so changing one would make existing values read as
    // another type.
    switch (type) {
    case RegDataType::String: return 1;
    case RegDataType::ExpandString: return 2;
    case RegDataType::Binary: return 3;
    case RegDataType::DWord: return 4;
    case RegDataType::None: break;
    }
    return 0;
}

RegDataType typeFromCode(int code)
{
    switch (code) {
    case 1: return RegDataType::String;
    case 2: return RegDataType::ExpandString;
    case 3: return RegDataType::Binary;
    case 4: return RegDataType::DWord;
    // An unknown code reads as None, and ReadValue then returns the data as raw bytes instead of
    // failing.
    default: return RegDataType::None;
    }
}

// Runs sql, waiting while another connection holds the database. The busy
// timeout covers most waits, but not all: switching a new, empty file to WAL
// or upgrading an automatic read transaction to a write fails at once with
// SQLITE_BUSY while another connection does the same (waiting could
// deadlock), and so does a first read while the last connection of another
// process cleans up the WAL files. Those are tried again here, for as long as
// the busy timeout would have waited.
int execPatiently(sqlite3 *db, const char *sql)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(BusyTimeoutMs);
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        // Extended codes carry the primary one in the low byte: SQLITE_BUSY_SNAPSHOT, 517, gives
        // 517 & 0xff = 5, which is SQLITE_BUSY. The deadline is looked at after a try, so sql runs
        // at least once.
        const int primary = rc & 0xff;
        if ((primary != SQLITE_BUSY && primary != SQLITE_LOCKED) || Clock::now() >= deadline)
            return rc;
        std::this_thread::sleep_for(pause);
        // Pauses of 1, 2, 4, 8, 16 and 32 ms, then 50 ms each: short waits end quickly and long
        // ones do not spin.
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
}

// Top-level keys have parent 0. NOCASE makes the unique constraints and the lookups ignore ASCII
// case, so "Soft" and "SOFT" cannot both exist under one parent. The data column converts nothing:
// text, integers and blobs stay what they were bound as. IF NOT EXISTS serves a connection that
// waited for the lock while another made the tables.
const char *const Schema =
    "CREATE TABLE IF NOT EXISTS keys("
    " id INTEGER PRIMARY KEY,"
    " parent INTEGER NOT NULL,"
    " name TEXT NOT NULL COLLATE NOCASE,"
    " UNIQUE(parent, name));"
    "CREATE TABLE IF NOT EXISTS \"values\"("
    " key INTEGER NOT NULL,"
    " name TEXT NOT NULL COLLATE NOCASE,"
    " type INTEGER NOT NULL,"
    " data BLOB,"
    " PRIMARY KEY(key, name));";

// Head of a statement whose table sub holds key ?1 at depth 0 and the keys below it. The caller
// appends the SELECT or DELETE that uses it.
const char *const Subtree =
    "WITH RECURSIVE sub(id, parent, name, depth) AS ("
    " SELECT id, parent, name, 0 FROM keys WHERE id = ?1"
    " UNION ALL"
    " SELECT k.id, k.parent, k.name, sub.depth + 1 FROM keys k JOIN sub ON k.parent = sub.id)";

bool hasTables(sqlite3 *db)
{
    int count = 0;
    const int rc = sqlite3_exec(
        db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN ('keys', 'values')",
        [](void *out, int, char **columns, char **) {
            *static_cast<int *>(out) = columns[0] ? std::atoi(columns[0]) : 0;
            return 0;
        },
        &count, nullptr);
    return rc == SQLITE_OK && count == 2;
}

// The journal mode and the tables, on a file that this or another process
// may just have created. The tables are made in a write transaction taken at
// once, so that connections making them at the same time queue up on the lock.
bool prepareWritableStore(sqlite3 *db, const char *journalMode)
{
    // Set before any transaction begins, since SQLite cannot switch to or from WAL inside one.
    if (execPatiently(db, journalMode) != SQLITE_OK
        || execPatiently(db, "PRAGMA synchronous=NORMAL") != SQLITE_OK)
        return false;
    // A store already in use has its tables and opens without taking the write lock here.
    if (hasTables(db))
        return true;
    if (execPatiently(db, "BEGIN IMMEDIATE") != SQLITE_OK)
        return false;
    if (sqlite3_exec(db, Schema, nullptr, nullptr, nullptr) != SQLITE_OK
        || sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        // A failed COMMIT can leave the transaction open, and with it the lock that other
        // connections wait for.
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    return true;
}

// Why a store is not opened, for the one who has to repair the file.
std::unique_ptr<TRegistryStore> refused(QString *problem, const QString &path, const QString &reason)
{
    if (problem)
        *problem = path + QStringLiteral(": ") + reason;
    return nullptr;
}

std::unique_ptr<TRegistryStore> refused(QString *problem, const QString &path, sqlite3 *db,
                                        RegFileUse use = RegFileUse::ReadWrite)
{
    // Without a handle SQLite could not even allocate one.
    QString reason = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
    // Only after the message was copied, as it belongs to the handle. A handle must be closed even
    // when opening failed; closing a null one does nothing.
    sqlite3_close_v2(db);
    // SQLite's words do not say who may use the file; the system's do.
    const QString access = QFile::exists(path) ? RegistryFileProblem(path, use) : QString();
    // The description takes the place of the path: "/d/registry.db: Permission denied (owner
    // ...)", then a colon and SQLite's own message.
    if (!access.isEmpty())
        return refused(problem, access, reason);
    return refused(problem, path, reason);
}

std::unique_ptr<TRegistryStore> folderRefused(QString *problem, const QString &folder)
{
    const QString why = RegistryFolderProblem(folder);
    if (problem)
        *problem = why.isEmpty() ? folder + QStringLiteral(": the folder cannot be made")
                                 : why + QStringLiteral(": the folder cannot be made or used");
    return nullptr;
}

// Created here rather than by SQLite so that its mode is right from the
// start; SQLite gives its journal files the same mode.
bool makeDatabaseFile(const QString &fileName, QFileDevice::Permissions mode, QString &error)
{
    if (QFile::exists(fileName))
        return true;
    QFile file(fileName);
    // NewOnly fails when another process has made the file since the check above; the second look
    // turns that into success.
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, mode) || QFile::exists(fileName))
        return true;
    error = file.errorString();
    return false;
}

} // namespace

// A prepared statement: of the store's cache when made from a fixed text
// (preparing costs more than running most of them), else its own.
class TRegistryStore::Statement {
public:
    // For SQL put together at run time, which must stay out of the cache; the destructor finalizes
    // it.
    Statement(sqlite3 *db, const char *sql)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &FStmt, nullptr) != SQLITE_OK) {
            sqlite3_finalize(FStmt);
            FStmt = nullptr;
        }
    }
    // The cache is keyed by the address of sql, not by its text, so sql must be a literal or
    // otherwise outlive the store. The address of a temporary buffer could later hold a different
    // text and fetch the wrong statement.
    Statement(TRegistryStore &store, const char *sql) : FCache(&store.FStatements), FSql(sql)
    {
        FStmt = FCache->take(sql); // taken, so that a nested use prepares its own
        if (!FStmt && sqlite3_prepare_v3(store.FDb, sql, -1, SQLITE_PREPARE_PERSISTENT, &FStmt, nullptr) != SQLITE_OK) {
            sqlite3_finalize(FStmt);
            FStmt = nullptr;
        }
    }
    ~Statement()
    {
        // Of two nested uses of one text, the first to end goes back into the cache and the other
        // is finalized. The reset ends a read that stopped at a row and would otherwise keep its
        // lock; clearing the bindings leaves no old values for the next use.
        if (FCache && FStmt && !FCache->contains(FSql)) {
            sqlite3_reset(FStmt);
            sqlite3_clear_bindings(FStmt);
            FCache->insert(FSql, FStmt);
            return;
        }
        sqlite3_finalize(FStmt);
    }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    // A statement that failed to prepare stays null: binding does nothing and Step gives
    // SQLITE_ERROR, so callers need to look only at the result of Step or Run.
    bool Ok() const { return FStmt != nullptr; }
    Statement &Bind(int index, qint64 value)
    {
        if (FStmt)
            sqlite3_bind_int64(FStmt, index, value);
        return *this;
    }
    Statement &Bind(int index, const QString &value)
    {
        if (FStmt) {
            const QByteArray utf8 = value.toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, since utf8 ends with this block,
            // before the statement runs.
            sqlite3_bind_text(FStmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        }
        return *this;
    }
    Statement &BindBlob(int index, const QByteArray &value)
    {
        if (FStmt)
            sqlite3_bind_blob(FStmt, index, value.constData(), int(value.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step() { return FStmt ? sqlite3_step(FStmt) : SQLITE_ERROR; }
    bool Run()
    {
        int rc;
        while ((rc = Step()) == SQLITE_ROW) {
        }
        return rc == SQLITE_DONE;
    }
    // The column readers, from here to Blob, may be used only after Step returned SQLITE_ROW and
    // before the next Step.
    qint64 Int(int column) const { return sqlite3_column_int64(FStmt, column); }
    int ColumnType(int column) const { return sqlite3_column_type(FStmt, column); }
    QString Text(int column) const
    {
        // The text is fetched before its length: fetching may convert the value to UTF-8, and the
        // length then counts those bytes.
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(FStmt, column));
        return QString::fromUtf8(text, sqlite3_column_bytes(FStmt, column));
    }
    QByteArray Blob(int column) const
    {
        const void *data = sqlite3_column_blob(FStmt, column);
        return QByteArray(static_cast<const char *>(data), sqlite3_column_bytes(FStmt, column));
    }

private:
    sqlite3_stmt *FStmt = nullptr;
    QHash<const char *, sqlite3_stmt *> *FCache = nullptr;
    const char *FSql = nullptr;
};

// BEGIN IMMEDIATE takes the write lock at once, so two writers queue on the
// busy timeout instead of failing when a read lock would have to be upgraded.
// Inside a batch it is the batch's part and does nothing of its own.
class TRegistryStore::Transaction {
public:
    // Whether this is part of a batch is settled here. Declare it before the statements that run
    // in it: they are then destroyed, and so reset, before a rollback.
    explicit Transaction(TRegistryStore &store) : FDb(store.FDb), FPart(store.FInBatch)
    {
        FActive = FPart || execPatiently(FDb, "BEGIN IMMEDIATE") == SQLITE_OK;
    }
    // An early return of the caller thus undoes its changes. Within a batch they stay until the
    // batch itself ends.
    ~Transaction()
    {
        if (FActive && !FPart)
            sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    bool Active() const { return FActive; }
    bool Commit()
    {
        if (!FActive)
            return false;
        // Cleared first, so that the destructor does not roll back a second time.
        FActive = false;
        // True means only that this part is done; CommitBatch decides whether it lasts.
        if (FPart)
            return true;
        if (sqlite3_exec(FDb, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK)
            return true;
        sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }

private:
    sqlite3 *FDb;
    bool FPart;
    bool FActive = false;
};

TRegistryStore::TRegistryStore(sqlite3 *db, const QString &fileName, bool readOnly)
    : FDb(db), FFileName(fileName), FReadOnly(readOnly)
{
}

TRegistryStore::~TRegistryStore()
{
    // sqlite3_close_v2 keeps a connection alive while statements of it remain, so the cached ones
    // go first. Closing also rolls back a batch still open.
    for (sqlite3_stmt *statement : std::as_const(FStatements))
        sqlite3_finalize(statement);
    sqlite3_close_v2(FDb);
}

// Null with problem untouched means that there is no machine hive to read, which is no error. A
// writer first makes the folder and the file with the modes of its hive; a reader makes nothing.
std::unique_ptr<TRegistryStore> TRegistryStore::Open(RegHive hive, QString *problem, RegMachineHive machineAccess)
{
    const bool machine = hive == RegHive::LocalMachine;
    const bool readOnly = machine && machineAccess == RegMachineHive::ReadOnly;
    const QString fileName = RegistryFileName(hive);
    const QString folder = QFileInfo(fileName).path();
    QString error;
    if (readOnly) {
        if (!QFile::exists(fileName))
            return nullptr;
    } else if (machine) {
        if (!MakeMachineFolder(folder))
            return folderRefused(problem, folder);
        const auto everyone = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                              | QFileDevice::ReadOther;
        if (!makeDatabaseFile(fileName, everyone, error))
            return refused(problem, fileName, error);
        MakeReadableByAll(fileName); // whatever the umask of the one who writes it
    } else {
        if (!MakePrivateFolder(folder))
            return folderRefused(problem, folder);
        if (!makeDatabaseFile(fileName, QFileDevice::ReadOwner | QFileDevice::WriteOwner, error))
            return refused(problem, fileName, error);
    }

    sqlite3 *db = nullptr;
    // No SQLITE_OPEN_CREATE: a writer has made the file by now with its own mode, and SQLite takes
    // an empty file as a new database.
    const int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    const RegFileUse use = readOnly ? RegFileUse::Read : RegFileUse::ReadWrite;
    if (sqlite3_open_v2(QFile::encodeName(fileName).constData(), &db, flags, nullptr) != SQLITE_OK)
        return refused(problem, fileName, db, use);
    sqlite3_busy_timeout(db, BusyTimeoutMs);
    // sqlite3_open_v2 need not read the file yet, so this query is what shows whether a reader can
    // use it.
    if (readOnly && sqlite3_exec(db, "SELECT 1 FROM keys LIMIT 1", nullptr, nullptr, nullptr) != SQLITE_OK) {
        // A database in WAL mode needs its -shm file, which a user cannot
        // create in /etc; read it as an unchanging file then.
        sqlite3_close_v2(db);
        db = nullptr;
        // toEncoded escapes characters such as "?" and "#" in the path, which would otherwise end
        // the file name in the URI.
        const QByteArray uri = QUrl::fromLocalFile(fileName).toEncoded() + "?immutable=1";
        if (sqlite3_open_v2(uri.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) != SQLITE_OK
            || sqlite3_exec(db, "SELECT 1 FROM keys LIMIT 1", nullptr, nullptr, nullptr) != SQLITE_OK)
            return refused(problem, fileName, db, use);
    }
    // The machine hive avoids WAL, whose -shm file its readers may be unable to make. The user's
    // own hive uses it, so that readers and a writer do not block each other.
    if (!readOnly && !prepareWritableStore(db, machine ? "PRAGMA journal_mode=DELETE" : "PRAGMA journal_mode=WAL"))
        return refused(problem, fileName, db);
    return std::unique_ptr<TRegistryStore>(new TRegistryStore(db, fileName, readOnly));
}

bool TRegistryStore::StartBatch()
{
    // A second start is refused because SQLite does not nest BEGIN. FInBatch is set only once the
    // lock is held; Transaction reads it to join in instead of beginning its own.
    if (FReadOnly || FInBatch || execPatiently(FDb, "BEGIN IMMEDIATE") != SQLITE_OK)
        return false;
    FInBatch = true;
    return true;
}

bool TRegistryStore::CommitBatch()
{
    if (!FInBatch)
        return false;
    // The batch is over whichever way COMMIT ends: after a failure its changes are rolled back
    // below and have to be made again.
    FInBatch = false;
    if (sqlite3_exec(FDb, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
}

void TRegistryStore::RollbackBatch()
{
    if (!FInBatch)
        return;
    FInBatch = false;
    sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
}

// Walks down from the root, id 0, one name per query. For A\B, parent 0 and A give, say, 7, then
// parent 7 and B give 9. An empty path gives 0.
std::optional<qint64> TRegistryStore::findKey(const QStringList &path)
{
    qint64 id = 0;
    for (const QString &name : path) {
        Statement find(*this, "SELECT id FROM keys WHERE parent = ?1 AND name = ?2");
        if (find.Bind(1, id).Bind(2, name).Step() != SQLITE_ROW)
            return std::nullopt;
        id = find.Int(0);
    }
    return id;
}

// Needs a transaction held by the caller, or a failure halfway would leave the upper keys behind.
// Names already there are reused, missing ones inserted.
std::optional<qint64> TRegistryStore::createKey(const QStringList &path)
{
    qint64 id = 0;
    for (const QString &name : path) {
        Statement find(*this, "SELECT id FROM keys WHERE parent = ?1 AND name = ?2");
        if (find.Bind(1, id).Bind(2, name).Step() == SQLITE_ROW) {
            id = find.Int(0);
            continue;
        }
        Statement insert(*this, "INSERT INTO keys(parent, name) VALUES(?1, ?2)");
        if (!insert.Bind(1, id).Bind(2, name).Run())
            return std::nullopt;
        // id is the table's INTEGER PRIMARY KEY and therefore the row id just inserted. Ids that
        // SQLite assigns here begin at 1, so 0 stays free for the root.
        id = sqlite3_last_insert_rowid(FDb);
    }
    return id;
}

std::optional<qint64> TRegistryStore::FindKey(const QStringList &path)
{
    return findKey(path);
}

std::optional<qint64> TRegistryStore::CreateKey(const QStringList &path)
{
    if (FReadOnly)
        return std::nullopt;
    // An existing key costs no write lock. createKey looks again under the lock, because another
    // process may have added part of the path in between.
    if (auto existing = findKey(path))
        return existing;
    Transaction tx(*this);
    if (!tx.Active())
        return std::nullopt;
    const auto id = createKey(path);
    if (!id || !tx.Commit())
        return std::nullopt;
    return id;
}

bool TRegistryStore::KeyAlive(qint64 key)
{
    // The root has no row to find, and DeleteKey refuses it, so it is there at all times.
    if (key == 0)
        return true;
    Statement find(*this, "SELECT 1 FROM keys WHERE id = ?1");
    return find.Bind(1, key).Step() == SQLITE_ROW;
}

bool TRegistryStore::DeleteKey(qint64 key)
{
    if (FReadOnly || key == 0)
        return false;
    Transaction tx(*this);
    if (!tx.Active() || !KeyAlive(key))
        return false;
    const QByteArray values = QByteArray(Subtree) + " DELETE FROM \"values\" WHERE key IN (SELECT id FROM sub)";
    const QByteArray keys = QByteArray(Subtree) + " DELETE FROM keys WHERE id IN (SELECT id FROM sub)";
    Statement deleteValues(FDb, values.constData());
    Statement deleteKeys(FDb, keys.constData());
    // Values go first: the subtree is worked out from the keys table, so once its rows are gone
    // their values could no longer be found.
    return deleteValues.Bind(1, key).Run() && deleteKeys.Bind(1, key).Run() && tx.Commit();
}

QStringList TRegistryStore::SubkeyNames(qint64 key)
{
    QStringList names;
    Statement list(*this, "SELECT name FROM keys WHERE parent = ?1 ORDER BY name");
    list.Bind(1, key);
    while (list.Step() == SQLITE_ROW)
        names << list.Text(0);
    return names;
}

QStringList TRegistryStore::ValueNames(qint64 key)
{
    QStringList names;
    // By rowid, the order in which the values were first written; overwriting one updates its row
    // and keeps its place.
    Statement list(*this, "SELECT name FROM \"values\" WHERE key = ?1 ORDER BY rowid");
    list.Bind(1, key);
    while (list.Step() == SQLITE_ROW)
        names << list.Text(0);
    return names;
}

std::optional<TRegistryStore::Value> TRegistryStore::ReadValue(qint64 key, const QString &name)
{
    Statement read(*this, "SELECT type, data FROM \"values\" WHERE key = ?1 AND name = ?2");
    if (read.Bind(1, key).Bind(2, name).Step() != SQLITE_ROW)
        return std::nullopt;
    Value value;
    value.Type = typeFromCode(int(read.Int(0)));
    switch (value.Type) {
    case RegDataType::String:
    case RegDataType::ExpandString:
        value.Text = read.Text(1);
        break;
    case RegDataType::DWord:
        value.DWord = quint32(read.Int(1));
        break;
    case RegDataType::Binary:
    case RegDataType::None:
        value.Binary = read.Blob(1);
        break;
    }
    return value;
}

bool TRegistryStore::WriteValue(qint64 key, const QString &name, const Value &value)
{
    if (FReadOnly)
        return false;
    Transaction tx(*this);
    // A key deleted by another process since it was opened takes no values.
    if (!tx.Active() || !KeyAlive(key))
        return false;
    // An existing value is overwritten in place, type included, while its name keeps the spelling
    // of the first write.
    Statement write(*this,
                    "INSERT INTO \"values\"(key, name, type, data) VALUES(?1, ?2, ?3, ?4)"
                    " ON CONFLICT(key, name) DO UPDATE SET type = excluded.type, data = excluded.data");
    write.Bind(1, key).Bind(2, name).Bind(3, typeCode(value.Type));
    switch (value.Type) {
    case RegDataType::String:
    case RegDataType::ExpandString:
        write.Bind(4, value.Text);
        break;
    case RegDataType::DWord:
        // Widened without a sign: 0xFFFFFFFF is stored as 4294967295, not as -1.
        write.Bind(4, qint64(value.DWord));
        break;
    case RegDataType::Binary:
    case RegDataType::None:
        write.BindBlob(4, value.Binary);
        break;
    }
    return write.Run() && tx.Commit();
}

bool TRegistryStore::DeleteValue(qint64 key, const QString &name)
{
    if (FReadOnly)
        return false;
    Transaction tx(*this);
    Statement remove(*this, "DELETE FROM \"values\" WHERE key = ?1 AND name = ?2");
    // With no such value the change count is 0: the result is false and nothing is committed. The
    // count is that of the latest change, so it is read right after Run.
    return tx.Active() && remove.Bind(1, key).Bind(2, name).Run() && sqlite3_changes(FDb) > 0
           && tx.Commit();
}

// Merges into the target: subkeys already there are reused, values of the same name overwritten
// and others left as they are.
bool TRegistryStore::CopyTree(const QStringList &source, const QStringList &target)
{
    if (FReadOnly)
        return false;
    Transaction tx(*this);
    if (!tx.Active())
        return false;
    const auto sourceId = findKey(source);
    if (!sourceId)
        return false;
    // Created before the source is listed, so that a target inside the source appears in nodes:
    // copying A to A\B finds B there and is refused.
    const auto targetId = createKey(target);
    if (!targetId)
        return false;

    struct Node {
        qint64 id;
        qint64 parent;
        QString name;
    };
    // Filled completely before anything is copied, so the walk does not meet the keys it adds.
    QList<Node> nodes;
    {
        const QByteArray sql = QByteArray(Subtree) + " SELECT id, parent, name FROM sub ORDER BY depth";
        Statement subtree(FDb, sql.constData());
        subtree.Bind(1, *sourceId);
        int rc;
        while ((rc = subtree.Step()) == SQLITE_ROW)
            nodes.append({subtree.Int(0), subtree.Int(1), subtree.Text(2)});
        // The loop also ends on an error, and a list cut short would give a copy with parts
        // missing.
        if (rc != SQLITE_DONE)
            return false;
    }
    // Parents come before their children (ordered by depth), so every
    // parent's copy exists when its children are copied.
    QHash<qint64, qint64> copyOf;
    for (const Node &node : nodes) {
        // Holds as well when source and target are the same key.
        if (node.id == *targetId)
            return false; // the target lies inside the source
        // The source itself maps to the target, whatever their names. With source 3 and target 8,
        // child 5 of key 3 goes under copyOf(3) = 8.
        qint64 copy = *targetId;
        if (node.id != *sourceId) {
            const qint64 parent = copyOf.value(node.parent);
            Statement find(*this, "SELECT id FROM keys WHERE parent = ?1 AND name = ?2");
            if (find.Bind(1, parent).Bind(2, node.name).Step() == SQLITE_ROW) {
                copy = find.Int(0);
            } else {
                Statement insert(*this, "INSERT INTO keys(parent, name) VALUES(?1, ?2)");
                if (!insert.Bind(1, parent).Bind(2, node.name).Run())
                    return false;
                copy = sqlite3_last_insert_rowid(FDb);
            }
        }
        copyOf.insert(node.id, copy);
        // ORDER BY carries the order of the values over to the copy. The SELECT needs its WHERE:
        // without one SQLite would read ON as a join condition.
        Statement values(*this,
                         "INSERT INTO \"values\"(key, name, type, data)"
                         " SELECT ?1, name, type, data FROM \"values\" WHERE key = ?2 ORDER BY rowid"
                         " ON CONFLICT(key, name) DO UPDATE SET type = excluded.type, data = excluded.data");
        if (!values.Bind(1, copy).Bind(2, node.id).Run())
            return false;
    }
    return tx.Commit();
}

} // namespace platform
