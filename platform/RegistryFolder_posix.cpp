/*
 * Asks the system, with the effective user's rights, whether the registry's folders and files can
 * be used, and words the answer for a person to act on. The two Problem functions return an empty
 * string when they find no obstacle; otherwise describe builds the text from the errno value, the
 * owner and the mode. The other functions tell whose folders root would be working in, and make
 * the machine hive's folder and file readable whatever the umask.
 */
#include "platform/RegistryFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// getpwuid returns storage that its next call may overwrite, so the name is copied at once. An id
// without an account gives just "uid 1000".
QString userName(uid_t uid)
{
    const passwd *pw = getpwuid(uid);
    const QString name = pw ? QString::fromLocal8Bit(pw->pw_name) : QStringLiteral("uid %1").arg(uid);
    return pw ? QStringLiteral("%1 (uid %2)").arg(name).arg(uid) : name;
}

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// "path: reason (owner root (uid 0), mode 0700; this process runs as u (uid 1000))"
QString describe(const QString &path, int error)
{
    struct stat st {};
    QString owner;
    // When stat fails too, owner and mode are left out and the reason still stands. The mask drops
    // the file type bits: a folder's 040700 shows as 0700.
    if (::stat(QFile::encodeName(path).constData(), &st) == 0)
        owner = QStringLiteral("owner %1, mode %2; ")
                    .arg(userName(st.st_uid))
                    .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
    return QStringLiteral("%1: %2 (%3this process runs as %4)")
        .arg(path, systemReason(error), owner, userName(geteuid()));
}

bool usable(const QString &path, int mode, int &error)
{
    // AT_EACCESS tests the effective ids, by which opening a file is judged, and not the real
    // ones.
    if (::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), mode, AT_EACCESS) == 0)
        return true;
    error = errno;
    return false;
}

} // namespace

QString RegistryFolderProblem(const QString &folder)
{
    const QString clean = QDir::cleanPath(QDir(folder).absolutePath());
    // From the top: the first folder that is there but cannot be entered,
    // or the last one that is there when it cannot take the next.
    QString parent = QStringLiteral("/");
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString path = parent == QLatin1String("/") ? parent + parts[i] : parent + QLatin1Char('/') + parts[i];
        int error = 0;
        // Tested before the stat of the next part: without the right to enter parent, that stat
        // would fail and the blame would fall on the child.
        if (!usable(parent, X_OK, error))
            return describe(parent, error);
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
            if (errno != ENOENT)
                return describe(path, errno);
            // The first missing part, so its parent must take a new entry. For /home/u/.config/x
            // without .config, /home/u is tested.
            if (!usable(parent, W_OK | X_OK, error))
                return describe(parent, error);
            return QString(); // the rest can be made
        }
        if (!S_ISDIR(st.st_mode))
            return describe(path, ENOTDIR);
        parent = path;
    }
    int error = 0;
    // All parts exist, and parent is now the folder itself. SQLite makes journal files beside the
    // database, hence the write access.
    if (!usable(parent, R_OK | W_OK | X_OK, error))
        return describe(parent, error);
    return QString();
}

QString RegistryFileProblem(const QString &file, RegFileUse use)
{
    int error = 0;
    if (!usable(file, use == RegFileUse::Read ? R_OK : R_OK | W_OK, error))
        return describe(file, error);
    return QString();
}

bool MayWriteMachineHive()
{
    return geteuid() == 0;
}

QString FolderOfAnotherUser(const QString &folder)
{
    if (geteuid() != 0)
        return QString();
    QString path = QDir::cleanPath(QDir(folder).absolutePath());
    struct stat st {};
    // Climbs to the nearest parent that stat can reach, at the latest "/".
    while (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        if (path == QLatin1String("/"))
            return QString();
        path = QFileInfo(path).path();
    }
    if (st.st_uid == 0)
        return QString();
    return QStringLiteral("%1: owner %2").arg(path, userName(st.st_uid));
}

bool MakeMachineFolder(const QString &folder)
{
    const QString clean = QDir::cleanPath(QDir(folder).absolutePath());
    QString prefix;
    // From the top, since mkdir makes one level at a time. Folders already there keep their mode.
    for (const QString &part : clean.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        prefix += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(prefix);
        if (::mkdir(native.constData(), 0755) == 0) {
            ::chmod(native.constData(), 0755); // the umask may have taken bits away
            continue;
        }
        // EEXIST also covers a folder just made by another process, and a plain file, which the
        // stat at the end finds out.
        if (errno != EEXIST)
            return false;
    }
    struct stat st {};
    return ::stat(QFile::encodeName(clean).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakeReadableByAll(const QString &file)
{
    return ::chmod(QFile::encodeName(file).constData(), 0644) == 0;
}

} // namespace platform
