#include "platform/FolderLock.h"

#include "platform/FileSystem.h"
#include "platform/PrivateFolder.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

std::unique_ptr<TFolderLock> TFolderLock::Acquire(const QString &folder)
{
    const QByteArray path = QFile::encodeName(FileSystem::NativePath(folder));
    // Close-on-exec: the client started by the holder must not keep it.
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return std::unique_ptr<TFolderLock>(new TFolderLock(-1, TState::Unavailable, QString::fromLocal8Bit(std::strerror(errno))));
    return lock(fd);
}

std::unique_ptr<TFolderLock> TFolderLock::AcquireFile(const QString &lockFile)
{
    QFile file;
    QString problem;
    // Whatever else was left at the name (a link, a second name of another
    // file) goes; no holder holds such a thing.
    ClearForeignFile(lockFile, TFolderSharing::Group, 1, problem);
    if (!OpenOwnFile(file, lockFile, QIODevice::ReadWrite, TFolderSharing::Group, 1, problem))
        return std::unique_ptr<TFolderLock>(new TFolderLock(-1, TState::Unavailable, problem));
    // The descriptor outlives the QFile; close-on-exec like the folder's.
    const int fd = ::fcntl(file.handle(), F_DUPFD_CLOEXEC, 0);
    const int error = errno;
    file.close();
    if (fd < 0)
        return std::unique_ptr<TFolderLock>(new TFolderLock(-1, TState::Unavailable, QString::fromLocal8Bit(std::strerror(error))));
    return lock(fd);
}

std::unique_ptr<TFolderLock> TFolderLock::lock(int fd)
{
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0)
        return std::unique_ptr<TFolderLock>(new TFolderLock(fd, TState::Held, QString()));
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK)
        return std::unique_ptr<TFolderLock>(new TFolderLock(-1, TState::Busy, QString()));
    return std::unique_ptr<TFolderLock>(new TFolderLock(-1, TState::Unavailable, QString::fromLocal8Bit(std::strerror(error))));
}

TFolderLock::~TFolderLock()
{
    if (FFd >= 0)
        ::close(FFd);
}

} // namespace platform
