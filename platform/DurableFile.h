#pragma once
// Writes that outlive a crash of the process or of the machine: an
// append-only file whose records are written whole or not at all, and the
// syncs that make file content and the creation, rename or removal of names
// durable. Paths are in Windows form, as everywhere in this layer.
//
// The fault seam of FileSystem.h applies to creating, appending and syncing
// (FileOp::Write).
#include "platform/PrivateFolder.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace platform {

class TDurableFile {
public:
    TDurableFile() = default;
    ~TDurableFile();
    TDurableFile(const TDurableFile &) = delete;
    TDurableFile &operator=(const TDurableFile &) = delete;

    // Creates the file with its first records, readable and writable by its
    // owner alone (with Group, by the folder's group too), and makes it
    // durable under its name. A file of that name (another user's, a link)
    // is replaced in one step: after a crash at any moment the name holds
    // the old file or the new one, each whole.
    bool Create(const QString &path, const QByteArray &initial = QByteArray(), TFolderSharing sharing = TFolderSharing::Owner);
    // Opens an existing file to append to it.
    bool Open(const QString &path);
    // Appends data with a single write. After a failure the file is cut back
    // to its previous end, so a reader never meets half a record. With sync,
    // returns only once the data is on the disk; a failed sync is a failure,
    // and the data is cut off as well.
    bool Append(const QByteArray &data, bool sync);
    bool Sync();
    void Close();
    bool IsOpen() const { return FFd >= 0; }

private:
    int FFd = -1;
    qint64 FSize = 0;
    QString FNative;
};

namespace DurableFile {

// Makes the content of the listed files and the names inside the listed
// folders durable. Paths that do not exist are skipped.
bool SyncPaths(const QStringList &paths);
// The same for files made in the listed folders (none of them a mount
// point of its own), where the folders alone are looked at: with many
// files, one syncfs per file system of the folders.
bool SyncFilesInFolders(const QStringList &files, const QStringList &folders);
// Makes everything written to the file system that holds the path durable
// (syncfs): for a change spread over a folder tree that nobody listed. A
// path that does not exist holds nothing to sync.
bool SyncFileSystem(const QString &path);
// Deletes the file and makes the deletion durable; true when that worked or
// there was no such file.
bool Remove(const QString &path);

} // namespace DurableFile
} // namespace platform
