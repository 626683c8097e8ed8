#pragma once
// The CRC32 of the files of one program folder, kept between runs, so that
// the "compare_files" check of an unchanged client costs the stat per file
// that the inventory makes anyway, instead of a read of every byte. One cache
// file per program folder in the user's cache folder
// ($XDG_CACHE_HOME/ClientUpdater/, private), read when the object is made
// and replaced whole by Save, which the server engine calls once, at the end
// of its run.
//
// An entry is trusted only when the file's device, inode, size and both times
// (nanoseconds) are those recorded, and both times lie more than
// TrustMarginNs before the moment the recorded stamp was taken: a file
// changed in the same tick as its stamp was taken ("racily clean") could hold
// other bytes under the same stamp later, so it is read again. A missing,
// damaged or foreign cache (another folder's, or a file that is not the
// user's own: a link, another user's, one with a second name) is ignored and
// rebuilt; the cache never raises and never changes an answer.
#include "platform/FileStamp.h"

#include <QHash>
#include <QString>

class TFilesList;

class TCRC32Cache {
public:
    // The coarsest file time step (FAT's 2 s) and the lag of the kernel's
    // coarse clock behind the wall clock, with room to spare.
    static constexpr qint64 TrustMarginNs = 3'000'000'000;

    // AProgramFolder in Windows form. Tests that cannot wait out the margin
    // pass a smaller one.
    explicit TCRC32Cache(const QString &AProgramFolder, qint64 ATrustMarginNs = TrustMarginNs);

    // Gives every entry of AList, an inventory of the program folder, its
    // CRC32: trusted ones from the cache, the others read (in parallel,
    // PrefetchCRC32) and recorded with the stamp the listing took. A file
    // that cannot be read is left for the caller's CRC32 call, which raises.
    void Fill(const TFilesList &AList);

    // The CRC32 of the file ARelativeName of the program folder (Windows
    // form, as an inventory key is), taken from the cache when trusted, else
    // read and recorded. The stamp is taken before the read. A file that is
    // not there gives 0; one that cannot be read raises as FileCRC32 does.
    quint32 FileCRC32(const QString &ARelativeName);

    // Writes the entries seen since the cache was read, unless they are the
    // ones it holds already, unchanged; a failure is logged.
    void Save() const;

    // The cache file of a program folder (native form).
    static QString FileFor(const QString &AProgramFolder);

    // Lookups answered from the cache so far.
    int Trusted() const { return FTrusted; }

private:
    struct TEntry {
        platform::TFileStamp Stamp;
        qint64 CheckedNs = 0; // when the stamp was taken, before the read
        quint32 CRC = 0;
        bool Seen = false;    // looked up in this run: kept by Save
    };

    void load();
    // The entry of AKey when it may be trusted for AStamp, else null.
    const TEntry *trusted(const QString &AKey, const platform::TFileStamp &AStamp) const;
    void record(const QString &AKey, const platform::TFileStamp &AStamp, qint64 ACheckedNs, quint32 ACRC);

    const qint64 FMarginNs;
    QString FFolder; // Windows form, as given
    QString FFolderKey;
    QString FFileName;
    QHash<QString, TEntry> FEntries;
    int FTrusted = 0;
    bool FChanged = false; // an entry recorded since the cache was read
};
