#include "platform/NamedMutex.h"

#include "platform/RuntimeFolder.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

QString NamedMutexFile(const QString &name)
{
    const QString folder = RuntimeFolder();
    if (folder.isEmpty())
        return QString();
    return folder + QLatin1Char('/') + RuntimeFileName(name) + QStringLiteral(".lock");
}

std::unique_ptr<TNamedMutex> TNamedMutex::Create(const QString &name, bool initialOwner)
{
    Q_UNUSED(initialOwner);
    const QString file = NamedMutexFile(name);
    if (file.isEmpty())
        return nullptr;
    // Close-on-exec: a client started by the holder must not keep it held.
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return nullptr;
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0)
        return std::unique_ptr<TNamedMutex>(new TNamedMutex(fd, false));
    const int error = errno;
    ::close(fd);
    if (error != EWOULDBLOCK)
        return nullptr;
    return std::unique_ptr<TNamedMutex>(new TNamedMutex(-1, true));
}

bool TNamedMutex::Exists(const QString &name)
{
    const QString file = NamedMutexFile(name);
    if (file.isEmpty())
        return false;
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false; // never created, so nobody holds it
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    const bool held = rc != 0 && errno == EWOULDBLOCK;
    ::close(fd); // also drops the test lock
    return held;
}

TNamedMutex::~TNamedMutex()
{
    if (FFd >= 0)
        ::close(FFd);
}

} // namespace platform
