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

bool TAppendFile::Append(const QString &nativePath, const QByteArray &data)
{
    std::lock_guard<std::mutex> guard(FLock);
    const QByteArray path = QFile::encodeName(nativePath);
    struct stat st;
    const bool same = FFd >= 0 && path == FPath && ::stat(path.constData(), &st) == 0
                      && (unsigned long long)st.st_dev == FDevice && (unsigned long long)st.st_ino == FInode;
    if (!same) {
        closeLocked();
        const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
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
