#include "platform/DurableFile.h"

#include "platform/FileSystem.h"
#include "platform/FileSystem_posix.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

QByteArray encoded(const QString &nativePath)
{
    return QFile::encodeName(nativePath);
}

QByteArray folderOf(const QString &nativePath)
{
    return encoded(QFileInfo(nativePath).absolutePath());
}

template <typename F>
void keepingErrno(F cleanup)
{
    const int saved = errno;
    cleanup();
    errno = saved;
}

bool syncOne(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    const bool ok = ::fsync(fd) == 0;
    keepingErrno([&] { ::close(fd); });
    return ok;
}

bool syncFolder(const QByteArray &folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    keepingErrno([&] { ::close(fd); });
    return ok;
}

} // namespace

TDurableFile::~TDurableFile()
{
    Close();
}

bool TDurableFile::Create(const QString &path, const QByteArray &initial, TFolderSharing sharing)
{
    Close();
    const QString native = FileSystem::NativePath(path);
    if (FileSystem::FaultInjected(FileOp::Write, native))
        return false;
    // Written whole under a name of its own, then renamed over the old file:
    // truncating the old one first would lose it to a crash before the first
    // records are on the disk.
    const QByteArray target = encoded(native);
    // That name is never anything but a crashed Create's: whatever stands
    // there (a link, another member's file) goes, and the file is new.
    const QByteArray staged = target + ".tmp";
    ::unlink(staged.constData());
    const mode_t mode = sharing == TFolderSharing::Group ? 0660 : 0600;
    const int fd = ::open(staged.constData(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    FFd = fd;
    FNative = native;
    // Not narrowed by the umask.
    const bool written = ::fchmod(fd, mode) == 0 && Append(initial, false);
    if (!written || ::fsync(fd) != 0 || ::rename(staged.constData(), target.constData()) != 0
        || !syncFolder(folderOf(native))) {
        keepingErrno([&] {
            Close();
            ::unlink(staged.constData());
        });
        return false;
    }
    return true;
}

bool TDurableFile::Open(const QString &path)
{
    Close();
    const QString native = FileSystem::NativePath(path);
    if (FileSystem::FaultInjected(FileOp::Write, native))
        return false;
    const int fd = ::open(encoded(native).constData(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        keepingErrno([&] { ::close(fd); });
        return false;
    }
    FFd = fd;
    FSize = qint64(st.st_size);
    FNative = native;
    return true;
}

bool TDurableFile::Append(const QByteArray &data, bool sync)
{
    if (FFd < 0) {
        errno = EBADF;
        return false;
    }
    bool ok = !FileSystem::FaultInjected(FileOp::Write, FNative);
    qsizetype done = 0;
    while (ok && done < data.size()) {
        const ssize_t n = ::write(FFd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            ok = false;
            break;
        }
        done += n;
    }
    if (!ok) {
        if (done > 0)
            keepingErrno([&] { [[maybe_unused]] const int r = ::ftruncate(FFd, off_t(FSize)); });
        return false;
    }
    if (sync && !Sync()) {
        // Written but not known to be on the disk: the record must not stay
        // either, or a later reading acts on what the caller took as failed.
        keepingErrno([&] { [[maybe_unused]] const int r = ::ftruncate(FFd, off_t(FSize)); });
        return false;
    }
    FSize += data.size();
    return true;
}

bool TDurableFile::Sync()
{
    if (FFd < 0) {
        errno = EBADF;
        return false;
    }
    if (FileSystem::FaultInjected(FileOp::Write, FNative))
        return false;
    return ::fdatasync(FFd) == 0;
}

void TDurableFile::Close()
{
    if (FFd >= 0)
        ::close(FFd);
    FFd = -1;
    FSize = 0;
    FNative.clear();
}

namespace DurableFile {

namespace {

// A few paths get an fsync each, which waits for nothing else. For many,
// one syncfs per file system does the same work with one flush instead
// of thousands, at the price of also flushing what others have written.
constexpr qsizetype OneByOne = 64;

// syncfs of the file system of each path; false when a path cannot be
// synced so.
bool syncFileSystems(const QList<QByteArray> &paths)
{
    for (const QByteArray &path : paths) {
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool synced = ::syncfs(fd) == 0;
        keepingErrno([&] { ::close(fd); });
        if (!synced)
            return false;
    }
    return true;
}

} // namespace

bool SyncFilesInFolders(const QStringList &files, const QStringList &folders)
{
    if (files.size() + folders.size() <= OneByOne)
        return SyncPaths(files + folders);
    for (const QString &file : files)
        if (FileSystem::FaultInjected(FileOp::Write, FileSystem::DisplayPath(file)))
            return false;
    // One folder of each file system.
    std::map<dev_t, QByteArray> byDevice;
    for (const QString &folder : folders) {
        struct stat st;
        QByteArray bytes;
        const bool found = posix::StatPath(folder, st, bytes);
        if (FileSystem::FaultInjected(FileOp::Write, found ? QFile::decodeName(bytes) : FileSystem::DisplayPath(folder)))
            return false;
        if (found)
            byDevice.try_emplace(st.st_dev, bytes);
    }
    QList<QByteArray> members;
    for (const auto &[device, path] : byDevice) {
        Q_UNUSED(device);
        members.append(path);
    }
    return syncFileSystems(members) || SyncPaths(files + folders);
}

bool SyncPaths(const QStringList &paths)
{
    std::map<dev_t, QList<QByteArray>> byDevice;
    QList<QByteArray> existing;
    for (const QString &path : paths) {
        // One stat finds the path and its device.
        struct stat st;
        QByteArray bytes;
        const bool found = posix::StatPath(path, st, bytes);
        if (FileSystem::FaultInjected(FileOp::Write, found ? QFile::decodeName(bytes) : FileSystem::NativePath(path)))
            return false;
        if (!found)
            continue;
        byDevice[st.st_dev].append(bytes);
        existing.append(bytes);
    }
    if (existing.size() <= OneByOne) {
        for (const QByteArray &path : existing)
            if (!syncOne(path))
                return false;
        return true;
    }
    for (const auto &[device, members] : byDevice) {
        Q_UNUSED(device);
        const int fd = ::open(members.first().constData(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            const bool synced = ::syncfs(fd) == 0;
            keepingErrno([&] { ::close(fd); });
            if (synced)
                continue;
        }
        for (const QByteArray &member : members)
            if (!syncOne(member))
                return false;
    }
    return true;
}

bool SyncFileSystem(const QString &path)
{
    struct stat st;
    QByteArray native;
    if (!posix::StatPath(path, st, native))
        return errno == ENOENT;
    if (FileSystem::FaultInjected(FileOp::Write, QFile::decodeName(native)))
        return false;
    return syncFileSystems({native});
}

bool Remove(const QString &path)
{
    const QString native = FileSystem::NativePath(path);
    if (::unlink(encoded(native).constData()) != 0)
        return errno == ENOENT;
    return syncFolder(folderOf(native));
}

} // namespace DurableFile
} // namespace platform
