/*
 * Takes file stamps from stat, finds or makes the user's cache folder, and replaces a file through
 * a temporary one beside it. Both ways of reading a stamp by path end in FileStampOf, so they
 * compare equal with a stamp a listing made from its own stat of the same file state.
 */
#include "platform/FileStamp_posix.h"

#include "platform/FileSystem.h"
#include "platform/PrivateFolder.h"

#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace platform {

namespace {

qint64 nanoseconds(const struct timespec &t)
{
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// A write may take only part of the data or be interrupted by a signal, so the loop goes on from
// where the last one stopped; empty data succeeds without a call.
bool writeAll(int fd, const QByteArray &data)
{
    const char *p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= n;
    }
    return true;
}

} // namespace

TFileStamp FileStampOf(const struct stat &st)
{
    TFileStamp stamp;
    if (!S_ISREG(st.st_mode))
        return stamp;
    stamp.Device = quint64(st.st_dev);
    stamp.Inode = quint64(st.st_ino);
    stamp.Size = qint64(st.st_size);
    stamp.ModifiedNs = nanoseconds(st.st_mtim);
    stamp.ChangedNs = nanoseconds(st.st_ctim);
    return stamp;
}

bool ReadFileStamp(const QString &nativePath, TFileStamp &AStamp)
{
    struct stat st;
    if (::stat(QFile::encodeName(nativePath).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    AStamp = FileStampOf(st);
    return true;
}

bool ReadFileStampByName(const QString &path, TFileStamp &AStamp)
{
    QString slashed = path;
    slashed.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // One call for the usual exact name; NativePath would ask twice.
    return ReadFileStamp(slashed, AStamp) || ReadFileStamp(FileSystem::NativePath(path), AStamp);
}

qint64 FileClockNowNs()
{
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    return nanoseconds(now);
}

QString UserCacheFolder(const QString &AName, QString *AProblem)
{
    QString base = QFile::decodeName(qgetenv("XDG_CACHE_HOME"));
    // A relative value is ignored, as it would make the cache depend on the current directory.
    if (base.isEmpty() || !base.startsWith(QLatin1Char('/')))
        base = QFile::decodeName(qgetenv("HOME")) + QStringLiteral("/.cache");
    if (!MakePrivateFolder(base))
        return QString();
    QString folder = base;
    QString problem;
    for (const QString &part : AName.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        folder += QLatin1Char('/') + part;
        if (!MakeOwnFolder(folder, TFolderSharing::Owner, problem)) {
            if (AProblem)
                *AProblem = problem;
            return QString();
        }
    }
    return folder;
}

bool ReplaceFileWhole(const QString &nativePath, const QByteArray &data)
{
    QByteArray temp = QFile::encodeName(nativePath) + ".XXXXXX";
    // The call writes the chosen name over the X's in temp, which then serves the rename and the
    // unlink below. Being in the target's folder keeps the rename within one file system.
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC); // 0600
    if (fd < 0)
        return false;
    const bool written = writeAll(fd, data);
    // Closed even after a failed write; a failure here counts too, since some file systems report
    // write errors only at close.
    const bool closed = ::close(fd) == 0;
    if (written && closed && ::rename(temp.constData(), QFile::encodeName(nativePath).constData()) == 0)
        return true;
    ::unlink(temp.constData());
    return false;
}

} // namespace platform
