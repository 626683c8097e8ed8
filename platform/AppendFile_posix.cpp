#include "platform/AppendFile.h"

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

bool TAppendFile::openLocked(const QByteArray &path)
{
    closeLocked();
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return false;
    }
    FFd = fd;
    FPath = path;
    FDevice = (unsigned long long)st.st_dev;
    FInode = (unsigned long long)st.st_ino;
    return true;
}

bool TAppendFile::Append(const QString &nativePath, const QByteArray &data, qint64 sizeLimit)
{
    std::lock_guard<std::mutex> guard(FLock);
    const QByteArray path = QFile::encodeName(nativePath);
    struct stat st;
    const bool same = FFd >= 0 && path == FPath && ::stat(path.constData(), &st) == 0
                      && (unsigned long long)st.st_dev == FDevice && (unsigned long long)st.st_ino == FInode;
    if (!same && !openLocked(path))
        return false;
    if (sizeLimit > 0 && ::fstat(FFd, &st) == 0 && st.st_size > 0 && st.st_size + data.size() > sizeLimit) {
        // Another process may have renamed it a moment ago; then the name
        // is already a new file and is left alone.
        struct stat named;
        if (::stat(path.constData(), &named) == 0 && named.st_ino == st.st_ino && named.st_dev == st.st_dev)
            ::rename(path.constData(), (path + ".1").constData());
        if (!openLocked(path))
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
