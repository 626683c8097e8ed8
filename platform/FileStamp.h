#pragma once
// What tells one state of a file from another without reading it (device,
// inode, size, modification and change times in nanoseconds), the clock those
// times come from, the user's cache folder, and a file replaced whole in one
// step. Paths are native unless a function says otherwise.
#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace platform {

struct TFileStamp {
    quint64 Device = 0;
    quint64 Inode = 0;
    qint64 Size = 0;
    qint64 ModifiedNs = 0;
    qint64 ChangedNs = 0;

    bool operator==(const TFileStamp &) const = default;
    // No file system here gives a regular file inode 0.
    bool Known() const { return Inode != 0; }
};

// The stamp of the file the path names (a link is followed, as reading the
// file follows it). False when there is no such file or it cannot be asked.
bool ReadFileStamp(const QString &nativePath, TFileStamp &AStamp);
// The same for a Windows-form path, as the file inventory names files: the
// spelling as it stands first, then the lookup without regard to case.
bool ReadFileStampByName(const QString &path, TFileStamp &AStamp);

// The wall clock in nanoseconds since 1970, the clock file times follow.
qint64 FileClockNowNs();

// $XDG_CACHE_HOME (by default ~/.cache) + "/" + AName, created readable by
// its owner only (0700) when missing; the folders of AName are brought to
// 0700 when they exist. Empty, with the reason in AProblem when asked for,
// when one cannot be created or belongs to another user or is a link.
QString UserCacheFolder(const QString &AName, QString *AProblem = nullptr);

// Writes data to a new file readable by its owner only (0600) beside the
// path and renames it over the path: a reader sees the old content or the
// new one, never a part. Not forced to the disk: a caller that needs that
// does not use this. False, with nothing left behind, on any failure.
bool ReplaceFileWhole(const QString &nativePath, const QByteArray &data);

} // namespace platform
