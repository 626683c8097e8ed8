#include "platform/FolderAccess.h"

#include "platform/FileSystem.h"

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
    const QString native = FileSystem::NativePath(path);
    struct stat folder, entry;
    if (::stat(QFile::encodeName(QFileInfo(native).path()).constData(), &folder) != 0 || !(folder.st_mode & S_IWGRP))
        return true;
    const QByteArray name = QFile::encodeName(native);
    if (::lstat(name.constData(), &entry) != 0 || (!S_ISREG(entry.st_mode) && !S_ISDIR(entry.st_mode)))
        return true;
    const mode_t group = S_ISDIR(entry.st_mode) ? S_IRGRP | S_IWGRP | S_IXGRP : S_IRGRP | S_IWGRP;
    if ((entry.st_mode & group) == group)
        return true;
    return ::chmod(name.constData(), (entry.st_mode & 07777) | group) == 0;
}

bool OnlyTheOwnerMayChangeMode(int error)
{
    return error == EPERM;
}

} // namespace platform
