/*
 * Remembers the CRC32 values of a program folder's files between runs, so that unchanged files
 * need not be read again. The constructor loads the stored entries, and a cache file that fails a
 * check there leaves the table empty. Fill and FileCRC32 reuse an entry only if trusted accepts
 * the file's current stamp; otherwise they compute the value and record it. Both mark the entries
 * they use as Seen, and Save writes only those, so it must come after the last lookup.
 */
#include "updater/engine/CRCCache.h"

#include "common/Conversions.h"
#include "common/Log.h"
#include "common/VarsInit.h"
#include "platform/FileSystem.h"
#include "platform/PrivateFolder.h"
#include "updater/engine/EnginePaths.h"
#include "updater/engine/FilesList.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <isa-l/crc.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace fs = platform::FileSystem;

namespace {

// The file is this machine's own: numbers in its byte order, names as
// UTF-16 code units. A cache of another byte order fails the magic number.
constexpr quint32 Magic = 0x43524332; // "CRC2"
// Raise this when TRecord or the order written by Save changes, so that load turns older files
// away.
constexpr quint32 Version = 2;
constexpr qint64 ClockSlackNs = 1'000'000'000;

// One entry as stored, followed by its name.
struct TRecord {
    quint64 Device;
    quint64 Inode;
    qint64 Size;
    qint64 ModifiedNs;
    qint64 ChangedNs;
    qint64 CheckedNs;
    quint32 CRC;
    quint32 NameUnits;
};
// Six 8-byte and two 4-byte fields make 56 bytes with no padding, so put can copy a record out as
// raw memory without stray bytes.
static_assert(sizeof(TRecord) == 56);

quint32 checksum(const char *data, qsizetype size)
{
    return crc32_gzip_refl(0, reinterpret_cast<const unsigned char *>(data), quint64(size));
}

// Cleaned and absolute, so "/opt/app" and "/opt/app/" share one cache file.
QString folderKey(const QString &AProgramFolder)
{
    return QDir::cleanPath(QDir(fs::NativePath(AProgramFolder)).absolutePath());
}

template <typename T> void put(QByteArray &out, const T &value)
{
    out.append(reinterpret_cast<const char *>(&value), sizeof(T));
}

void putText(QByteArray &out, const QString &text)
{
    out.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
}

// Reads the payload front to back; every read fails once one has run past
// its end.
class TReader {
public:
    TReader(const char *data, qsizetype size) : FData(data), FLeft(size) {}

    template <typename T> bool get(T &value) { return take(&value, sizeof(T)); }
    bool getText(QString &text, quint32 units)
    {
        // Checked before the string is allocated, so a damaged length cannot ask for more memory
        // than the payload holds: 5 units need 10 bytes left.
        if (qsizetype(units) * 2 > FLeft)
            return false;
        text = QString(units, Qt::Uninitialized);
        return take(text.data(), qsizetype(units) * 2);
    }
    bool AtEnd() const { return FLeft == 0; }

private:
    bool take(void *target, qsizetype size)
    {
        if (size > FLeft)
            return false;
        std::memcpy(target, FData, size_t(size));
        FData += size;
        FLeft -= size;
        return true;
    }

    const char *FData;
    qsizetype FLeft;
};

} // namespace

TCRC32Cache::TCRC32Cache(const QString &AProgramFolder, qint64 ATrustMarginNs)
    : FMarginNs(ATrustMarginNs), FFolder(AProgramFolder), FFolderKey(folderKey(AProgramFolder)),
      FFileName(FileFor(AProgramFolder))
{
    load();
}

// The SHA-1 of the folder key names the file, which gives each program folder its own cache. An
// empty result turns storage off: load and Save return at once, while lookups still work in
// memory.
QString TCRC32Cache::FileFor(const QString &AProgramFolder)
{
    QString problem;
    const QString folder = platform::UserCacheFolder(Vars().AppName, &problem);
    if (folder.isEmpty()) {
        Log(QStringLiteral("CRC32 cache not used: ") + problem);
        return QString();
    }
    const QByteArray digest = QCryptographicHash::hash(folderKey(AProgramFolder).toUtf8(), QCryptographicHash::Sha1);
    return folder + QLatin1Char('/') + QString::fromLatin1(digest.toHex()) + QStringLiteral(".crc");
}

// Fills a local table first and hands it over only at the end, so an early return leaves FEntries
// empty and the files are read anew.
void TCRC32Cache::load()
{
    QFile file;
    platform::TFileStamp own;
    QString problem;
    if (FFileName.isEmpty() || platform::CheckOwnFile(FFileName, platform::TFolderSharing::Owner, 1, problem) == platform::TOwnFile::Missing)
        return;
    if (!platform::OpenOwnFile(file, FFileName, QIODevice::ReadOnly, platform::TFolderSharing::Owner, 1, problem)
        || !platform::ReadFileStamp(FFileName, own)) {
        // Rebuilt by Save, which replaces the name whatever it held.
        Log(QStringLiteral("CRC32 cache ignored: ") + problem);
        return;
    }
    const QByteArray bytes = file.readAll();
    if (bytes.size() < qsizetype(sizeof(quint32)))
        return;
    // The last 4 bytes are the checksum of all before them: a 100-byte file has a 96-byte payload.
    const qsizetype payloadSize = bytes.size() - qsizetype(sizeof(quint32));
    quint32 stored = 0;
    std::memcpy(&stored, bytes.constData() + payloadSize, sizeof stored);
    if (stored != checksum(bytes.constData(), payloadSize))
        return;
    TReader in(bytes.constData(), payloadSize);
    quint32 magic = 0, version = 0, folderUnits = 0, count = 0;
    QString folder;
    if (!in.get(magic) || magic != Magic || !in.get(version) || version != Version || !in.get(folderUnits)
        || !in.getText(folder, folderUnits) || folder != FFolderKey || !in.get(count))
        return;
    QHash<QString, TEntry> entries;
    // The stored count is limited by what could fit: 5600 payload bytes reserve at most 100
    // entries, whatever the count says.
    entries.reserve(qsizetype(std::min<quint64>(count, quint64(payloadSize) / sizeof(TRecord))));
    for (quint32 i = 0; i < count; ++i) {
        TRecord record;
        QString name;
        if (!in.get(record) || !in.getText(name, record.NameUnits))
            return;
        // Checked after the cache was written: the cache is not what it says.
        // (File times come from a coarse clock that lags the wall clock a
        // little, hence the slack.)
        if (record.CheckedNs > own.ModifiedNs + ClockSlackNs)
            return;
        TEntry &entry = entries[name];
        entry.Stamp = {record.Device, record.Inode, record.Size, record.ModifiedNs, record.ChangedNs};
        entry.CheckedNs = record.CheckedNs;
        entry.CRC = record.CRC;
    }
    // Bytes left over mean that the count and the content disagree, and the whole cache is
    // dropped.
    if (in.AtEnd())
        FEntries = std::move(entries);
}

const TCRC32Cache::TEntry *TCRC32Cache::trusted(const QString &AKey, const platform::TFileStamp &AStamp) const
{
    const auto old = FEntries.constFind(AKey);
    if (old == FEntries.cend() || old->CRC == 0 || old->Stamp != AStamp)
        return nullptr;
    // A change close to the check might not show in the file times, so both must lie more than the
    // margin before it. With a check at 100 s and a margin of 2 s, a time of 97 s is trusted and
    // 98 s is not.
    const qint64 before = old->CheckedNs - FMarginNs;
    return AStamp.ModifiedNs < before && AStamp.ChangedNs < before ? &*old : nullptr;
}

void TCRC32Cache::record(const QString &AKey, const platform::TFileStamp &AStamp, qint64 ACheckedNs, quint32 ACRC)
{
    if (ACRC == 0)
        return; // 0 means unknown: nothing to keep
    TEntry &entry = FEntries[AKey];
    FChanged = true;
    entry.Stamp = AStamp;
    entry.CheckedNs = ACheckedNs;
    entry.CRC = ACRC;
    entry.Seen = true;
}

void TCRC32Cache::Fill(const TFilesList &AList)
{
    const int count = AList.Count();
    std::vector<char> fromCache(size_t(count), 0);
    int known = 0;
    for (int i = 0; i < count; ++i) {
        TFileInfo *info = AList.GetData(i);
        if (const TEntry *entry = trusted(AList.Strings(i), info->Stamp())) {
            info->SetCRC32(entry->CRC);
            FEntries[AList.Strings(i)].Seen = true;
            fromCache[size_t(i)] = 1;
            ++known;
        }
    }
    FTrusted += known;
    // A restored backup or snapshot (new inodes and change times) is read
    // whole once; this line tells it from a cache that is not kept.
    LogDiagnostic(QStringLiteral("CRC32 cache: %1 of %2 files trusted").arg(known).arg(count));
    if (known < count)
        AList.PrefetchCRC32(); // the files not trusted, several at a time
    for (int i = 0; i < count; ++i) {
        const TFileInfo *info = AList.GetData(i);
        // A file without a known stamp leaves nothing to compare later, so it is not recorded.
        if (fromCache[size_t(i)] || !info->Stamp().Known())
            continue;
        try {
            // Stored with the listing's time instead of the present one: with a later time, a
            // write in the same clock tick as the listing could keep the old stamp and still pass
            // the margin test.
            record(AList.Strings(i), info->Stamp(), AList.ListedNs(), info->CRC32());
        } catch (const Exception &) {
            // raised again by the caller's own call
        }
    }
}

quint32 TCRC32Cache::FileCRC32(const QString &ARelativeName)
{
    const QString path = CombinePath(FFolder, ARelativeName, TPathCheck::AcceptAnyChars);
    // Clock first, then stamp, then content: a write after the stamp either changes the stamp or
    // falls so near the check that trusted refuses it.
    const qint64 checked = platform::FileClockNowNs();
    platform::TFileStamp stamp;
    // Without a readable stamp the result is 0, the value that record and trusted treat as
    // unknown.
    if (!platform::ReadFileStampByName(path, stamp))
        return 0;
    if (const TEntry *entry = trusted(ARelativeName, stamp)) {
        FEntries[ARelativeName].Seen = true;
        ++FTrusted;
        return entry->CRC;
    }
    const quint32 crc = ::FileCRC32(path);
    record(ARelativeName, stamp, checked, crc);
    return crc;
}

void TCRC32Cache::Save() const
{
    const auto seen = std::count_if(FEntries.cbegin(), FEntries.cend(), [](const TEntry &e) { return e.Seen; });
    // Nothing learnt and nothing gone: the file on disk says it all already.
    if (FFileName.isEmpty() || (!FChanged && seen == FEntries.size()))
        return;
    QByteArray out;
    out.reserve(64 + FEntries.size() * qsizetype(sizeof(TRecord) + 64));
    put(out, Magic);
    put(out, Version);
    put(out, quint32(FFolderKey.size()));
    putText(out, FFolderKey);
    // The number of entries is known only after the loop, so a 0 holds its place and is
    // overwritten below. The checksum has to follow that step, as it covers the count too.
    const qsizetype countAt = out.size();
    put(out, quint32(0));
    quint32 count = 0;
    for (auto it = FEntries.cbegin(); it != FEntries.cend(); ++it) {
        if (!it->Seen)
            continue; // a file no longer listed
        const platform::TFileStamp &s = it->Stamp;
        put(out, TRecord{s.Device, s.Inode, s.Size, s.ModifiedNs, s.ChangedNs, it->CheckedNs, it->CRC,
                         quint32(it.key().size())});
        putText(out, it.key());
        ++count;
    }
    std::memcpy(out.data() + countAt, &count, sizeof count);
    put(out, checksum(out.constData(), out.size()));
    if (!platform::ReplaceFileWhole(FFileName, out))
        Log(QStringLiteral("CRC32 cache not written: ") + FFileName);
}
