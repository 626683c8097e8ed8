#include "platform/FolderAccess.h"

#include "platform/FileSystem.h"
#include "platform/FileSystemBeneath_posix.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

QString userName(uid_t uid)
{
    const struct passwd *pw = ::getpwuid(uid);
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QString::number(uid);
}

QString groupName(gid_t gid)
{
    const struct group *gr = ::getgrgid(gid);
    return gr ? QString::fromLocal8Bit(gr->gr_name) : QString::number(gid);
}

} // namespace

TFolderAccess ReadFolderAccess(const QString &folder)
{
    TFolderAccess access;
    access.UserName = userName(::geteuid());
    const QByteArray native = QFile::encodeName(FileSystem::NativePath(folder));
    struct stat st;
    if (::stat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return access;
    access.Exists = true;
    // The effective ids decide, as they do for every change the run makes.
    // A file system mounted read-only is no matter of rights: the run reports
    // it on its first change, as before.
    access.Writable = ::faccessat(AT_FDCWD, native.constData(), W_OK | X_OK, AT_EACCESS) == 0 || errno == EROFS;
    access.GroupWritable = (st.st_mode & S_IWGRP) != 0;
    access.Owner = userName(st.st_uid);
    access.Group = groupName(st.st_gid);
    access.Mode = QStringLiteral("%1").arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
    return access;
}

bool ShareWithFolderGroup(const QString &path)
{
    // Through the way the file system layer takes beneath a held folder: a
    // folder swapped for a link meanwhile leads nowhere else.
    const QByteArray native = QFile::encodeName(FileSystem::NativePath(path));
    posix::TAtPath at;
    if (!at.Open(native))
        return false;
    struct stat folder;
    const bool known = at.Held() ? ::fstat(at.Dir(), &folder) == 0
                                 : ::stat(QFile::encodeName(QFileInfo(QFile::decodeName(native)).path()).constData(), &folder) == 0;
    if (!known || !(folder.st_mode & S_IWGRP))
        return true;
    const int fd = ::openat(at.Dir(), at.Name(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ELOOP || errno == ENOENT; // a link or nothing there: nothing of the run's to share
    struct stat entry;
    bool done = ::fstat(fd, &entry) == 0;
    if (done && (S_ISREG(entry.st_mode) || S_ISDIR(entry.st_mode))) {
        const mode_t group = S_ISDIR(entry.st_mode) ? S_IRGRP | S_IWGRP | S_IXGRP : S_IRGRP | S_IWGRP;
        if ((entry.st_mode & group) != group)
            done = ::fchmod(fd, (entry.st_mode & 07777) | group) == 0;
    }
    const int error = errno;
    ::close(fd);
    errno = error;
    return done;
}

bool OnlyTheOwnerMayChangeMode(int error)
{
    return error == EPERM;
}

} // namespace platform
