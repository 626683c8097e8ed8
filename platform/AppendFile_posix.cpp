#include "platform/AppendFile.h"

#include "platform/PrivateFolder.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

TAppendFile::~TAppendFile()
{
    Close();
}

void TAppendFile::Close()
{
    std::lock_guard<std::mutex> guard(FLock);
    closeLocked();
}

void TAppendFile::closeLocked()
{
    if (FFd >= 0)
        ::close(FFd);
    FFd = -1;
    FPath.clear();
}

bool TAppendFile::openLocked(const QString &nativePath, qint64 &size)
{
    closeLocked();
    const QByteArray path = QFile::encodeName(nativePath);
    // Only the user's own file with this one name is appended to: a link
    // (to anywhere), a second name of another file or another's file at
    // the name is removed, and a new file takes its place.
    QString problem;
    ClearForeignFile(nativePath, TFolderSharing::Owner, 1, problem);
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0)
        return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1) {
        const int saved = S_ISREG(st.st_mode) ? errno : EPERM;
        ::close(fd);
        errno = saved;
        return false;
    }
    FFd = fd;
    FPath = path;
    FDevice = (unsigned long long)st.st_dev;
    FInode = (unsigned long long)st.st_ino;
    size = qint64(st.st_size);
    return true;
}

bool TAppendFile::Append(const QString &nativePath, const QByteArray &data, qint64 sizeLimit)
{
    std::lock_guard<std::mutex> guard(FLock);
    const QByteArray path = QFile::encodeName(nativePath);
    // One look at the name per line: when it still names the open file, its
    // size is the open file's too, and the line costs this and its write.
    struct stat st;
    const bool same = FFd >= 0 && path == FPath && ::lstat(path.constData(), &st) == 0
                      && (unsigned long long)st.st_dev == FDevice && (unsigned long long)st.st_ino == FInode;
    qint64 size = same ? qint64(st.st_size) : 0;
    if (!same && !openLocked(nativePath, size))
        return false;
    if (sizeLimit > 0 && size > 0 && size + data.size() > sizeLimit) {
        // Another process may have renamed it a moment ago; then the name
        // is already a new file and is left alone.
        if (::lstat(path.constData(), &st) == 0 && (unsigned long long)st.st_ino == FInode
            && (unsigned long long)st.st_dev == FDevice)
            ::rename(path.constData(), (path + ".1").constData());
        if (!openLocked(nativePath, size))
            return false;
    }
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(FFd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace platform
