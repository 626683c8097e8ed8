#pragma once
// The CRC32 of the files of one program folder, kept between runs, so that
// the "compare_files" check of an unchanged client costs a stat per file
// instead of a read of every byte. One cache file per program folder in the
// user's cache folder ($XDG_CACHE_HOME/ClientUpdater/, private), read when
// the object is made and replaced whole by Save.
//
// An entry is trusted only when the file's device, inode, size and both times
// (nanoseconds) are those recorded, and both times lie more than
// TrustMarginNs before the moment the file's stamp was taken for its read:
// a file changed in the same tick as it was read ("racily clean") could hold
// other bytes under the same stamp, so it is read again. A missing, damaged
// or foreign cache (another folder's) is ignored and rebuilt; the cache
// never raises and never changes an answer.
#include "platform/FileStamp.h"

#include <QHash>
#include <QString>

class TFileInfo;
class TFilesList;

class TCRC32Cache {
public:
    // The coarsest file time step (FAT's 2 s) and the lag of the kernel's
    // coarse clock behind the wall clock, with room to spare.
    static constexpr qint64 TrustMarginNs = 3'000'000'000;

    // AProgramFolder in Windows form. Tests that cannot wait out the margin
    // pass a smaller one.
    explicit TCRC32Cache(const QString &AProgramFolder, qint64 ATrustMarginNs = TrustMarginNs);

    // Gives every entry of AList its CRC32: trusted ones from the cache, the
    // others read (in parallel, PrefetchCRC32) and recorded. A file that
    // cannot be read is left for the caller's CRC32 call, which raises.
    void Fill(const TFilesList &AList);

    // Writes the entries seen since the cache was read; a failure is logged.
    void Save() const;

    // The cache file of a program folder (native form).
    static QString FileFor(const QString &AProgramFolder);

    // Entries that Fill took from the cache.
    int Trusted() const { return FTrusted; }

private:
    struct TEntry {
        platform::TFileStamp Stamp;
        qint64 CheckedNs = 0; // when the stamp was taken, before the read
        quint32 CRC = 0;
    };

    struct TProbe {
        TEntry Entry;
        bool Known = false; // the stamp could be taken
        bool Trusted = false;
    };

    void load();
    void probe(TFileInfo *AInfo, TProbe &AProbe) const;

    const qint64 FMarginNs;
    QString FFolderKey;
    QString FFileName;
    QHash<QString, TEntry> FOld;
    QHash<QString, TEntry> FSeen;
    int FTrusted = 0;
};
