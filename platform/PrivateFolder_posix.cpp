#include "platform/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

mode_t folderMode(TFolderSharing sharing)
{
    return sharing == TFolderSharing::Group ? 02770 : 0700;
}

mode_t fileMode(TFolderSharing sharing)
{
    return sharing == TFolderSharing::Group ? 0660 : 0600;
}

QString ownerText(uid_t uid)
{
    const struct passwd *pw = ::getpwuid(uid);
    return pw ? QStringLiteral("%1 (%2)").arg(QString::fromLocal8Bit(pw->pw_name)).arg(uid) : QString::number(uid);
}

QString groupText(gid_t gid)
{
    const struct group *gr = ::getgrgid(gid);
    return gr ? QStringLiteral("%1 (%2)").arg(QString::fromLocal8Bit(gr->gr_name)).arg(gid) : QString::number(gid);
}

QString describe(const QString &path, const struct stat &st, const QString &what)
{
    return QStringLiteral("%1: %2 (owner %3, group %4, mode %5)")
        .arg(path, what, ownerText(st.st_uid), groupText(st.st_gid))
        .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
}

bool inOurGroups(gid_t gid)
{
    if (gid == ::getegid())
        return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    const int got = ::getgroups(count, groups.data());
    for (int i = 0; i < got; ++i)
        if (groups[size_t(i)] == gid)
            return true;
    return false;
}

// Another member's folder in a group's folder: the group's, and nothing for
// anyone else; a file may be readable by all (a partial download is a
// program file), but written by the group alone.
bool groupsOwn(const struct stat &st)
{
    const mode_t closed = S_ISDIR(st.st_mode) ? 007 : 002;
    return inOurGroups(st.st_gid) && (st.st_mode & closed) == 0;
}

TOwnFile judgeFile(const QString &path, const struct stat &st, TFolderSharing sharing, int links, QString &AProblem)
{
    QString what;
    if (!S_ISREG(st.st_mode))
        what = S_ISLNK(st.st_mode) ? QStringLiteral("a symbolic link") : QStringLiteral("not a regular file");
    else if (st.st_uid != ::geteuid() && !(sharing == TFolderSharing::Group && groupsOwn(st)))
        what = QStringLiteral("another user's file");
    else if (st.st_nlink != nlink_t(links))
        what = QStringLiteral("a file with %1 links, %2 expected").arg(qulonglong(st.st_nlink)).arg(links);
    if (what.isEmpty())
        return TOwnFile::Own;
    AProblem = describe(path, st, what);
    return TOwnFile::Foreign;
}

bool makeFolder(const QByteArray &native)
{
    const QString parent = QFileInfo(QFile::decodeName(native)).path();
    if (!MakePrivateFolder(parent))
        return false;
    // The umask would narrow the mode; the chmod below sets it whole.
    return ::mkdir(native.constData(), 0700) == 0 || errno == EEXIST;
}

} // namespace

bool MakeOwnFolder(const QString &nativePath, TFolderSharing sharing, QString &AProblem)
{
    const QString clean = QDir::cleanPath(QDir(nativePath).absolutePath());
    const QByteArray native = QFile::encodeName(clean);
    struct stat st;
    if (::lstat(native.constData(), &st) != 0) {
        if (errno != ENOENT || !makeFolder(native) || ::lstat(native.constData(), &st) != 0) {
            AProblem = QStringLiteral("%1: the folder cannot be made. %2").arg(clean, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
    }
    if (!S_ISDIR(st.st_mode)) {
        AProblem = describe(clean, st, S_ISLNK(st.st_mode) ? QStringLiteral("a symbolic link, not a folder")
                                                            : QStringLiteral("not a folder"));
        return false;
    }
    const mode_t wanted = folderMode(sharing);
    if (st.st_uid == ::geteuid()) {
        if ((st.st_mode & 07777) != wanted && ::chmod(native.constData(), wanted) != 0) {
            AProblem = describe(clean, st, QStringLiteral("its mode cannot be set. ") + QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        return true;
    }
    if (sharing == TFolderSharing::Group && groupsOwn(st) && (st.st_mode & 070) == 070)
        return true;
    AProblem = describe(clean, st, sharing == TFolderSharing::Group ? QStringLiteral("not a folder of the user's group closed to others")
                                                                   : QStringLiteral("another user's folder"));
    return false;
}

TOwnFile CheckOwnFile(const QString &nativePath, TFolderSharing sharing, int ALinks, QString &AProblem)
{
    struct stat st;
    if (::lstat(QFile::encodeName(nativePath).constData(), &st) != 0)
        return TOwnFile::Missing;
    return judgeFile(nativePath, st, sharing, ALinks, AProblem);
}

bool ClearForeignFile(const QString &nativePath, TFolderSharing sharing, int ALinks, QString &AProblem)
{
    if (CheckOwnFile(nativePath, sharing, ALinks, AProblem) != TOwnFile::Foreign)
        return true;
    // A folder in the file's place is left alone: rmdir would need it empty.
    return ::unlink(QFile::encodeName(nativePath).constData()) == 0 || errno == ENOENT;
}

bool OpenOwnFile(QFile &AFile, const QString &nativePath, QIODevice::OpenMode mode, TFolderSharing sharing, int ALinks,
                 QString &AProblem)
{
    int flags = mode.testFlag(QIODevice::WriteOnly) ? O_RDWR | O_CREAT : O_RDONLY;
    if (mode.testFlag(QIODevice::Truncate))
        flags |= O_TRUNC;
    // Non-blocking, so that a pipe put in the file's place cannot hold the
    // run; no effect on a regular file.
    const int fd = ::open(QFile::encodeName(nativePath).constData(), flags | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC,
                          fileMode(sharing));
    if (fd < 0) {
        AProblem = QStringLiteral("%1: %2").arg(nativePath, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || judgeFile(nativePath, st, sharing, ALinks, AProblem) != TOwnFile::Own) {
        ::close(fd);
        return false;
    }
    if ((flags & O_CREAT) && st.st_uid == ::geteuid() && (st.st_mode & 07777) != fileMode(sharing))
        ::fchmod(fd, fileMode(sharing)); // on failure the folder still keeps others out
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const QIODevice::OpenMode qtMode = mode.testFlag(QIODevice::WriteOnly) ? QIODevice::ReadWrite : QIODevice::ReadOnly;
    if (!AFile.open(fd, qtMode | (mode & QIODevice::Unbuffered), QFileDevice::AutoCloseHandle)) {
        AProblem = QStringLiteral("%1: %2").arg(nativePath, AFile.errorString());
        ::close(fd);
        return false;
    }
    return true;
}

} // namespace platform
