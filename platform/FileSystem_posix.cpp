#include "platform/FileSystem.h"

#include "platform/AbortRequest.h"
#include "platform/DurableFile.h"
#include "platform/FileMask.h"
#include "platform/FileStamp_posix.h"
#include "platform/FileSystem_posix.h"
#include "platform/FileSystemBeneath_posix.h"
#include "platform/FolderAccess.h"
#include "platform/FolderIndex_posix.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

struct HookSlot {
    std::mutex lock;
    FileSystem::FaultHook hook;
};

HookSlot &hookSlot()
{
    static HookSlot slot;
    return slot;
}

QByteArray encoded(const QString &nativePath)
{
    return QFile::encodeName(nativePath);
}

// stat of a Windows-form path: the literal spelling first, which is the usual
// case and costs one call, then the spelling found without regard to case.
bool statPath(const QString &path, struct stat &st, QByteArray *native = nullptr)
{
    QString slashed = path;
    slashed.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QByteArray bytes = encoded(slashed);
    if (::stat(bytes.constData(), &st) != 0) {
        if (errno != ENOENT && errno != ENOTDIR)
            return false;
        const QString resolved = posix::ResolveCase(slashed);
        if (resolved == slashed) {
            errno = ENOENT; // no other spelling: the first answer stands
            return false;
        }
        bytes = encoded(resolved);
        if (::stat(bytes.constData(), &st) != 0)
            return false;
    }
    if (native)
        *native = bytes;
    return true;
}

QString parentOf(const QByteArray &nativePath)
{
    const qsizetype slash = nativePath.lastIndexOf('/');
    return slash < 0 ? QStringLiteral(".") : slash == 0 ? QStringLiteral("/") : QFile::decodeName(nativePath.left(slash));
}

QString slashedPath(const QString &path)
{
    QString slashed = path;
    slashed.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return slashed;
}

QByteArray nativeBytes(const QString &path)
{
    return encoded(FileSystem::NativePath(path));
}

QDateTime fromTimespec(const timespec &ts, Qt::TimeSpec spec = Qt::LocalTime)
{
    const qint64 ms = qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    return QDateTime::fromMSecsSinceEpoch(ms, spec);
}

timespec toTimespec(qint64 ms)
{
    qint64 sec = ms / 1000;
    qint64 rest = ms % 1000;
    if (rest < 0) {
        rest += 1000;
        --sec;
    }
    timespec ts;
    ts.tv_sec = time_t(sec);
    ts.tv_nsec = long(rest * 1000000);
    return ts;
}

// chmod; beneath a held folder a link in the file's place is refused, not followed.
bool changeMode(const QByteArray &native, mode_t mode)
{
    posix::TAtPath at;
    return at.Open(native) && ::fchmodat(at.Dir(), at.Name(), mode, at.Held() ? AT_SYMLINK_NOFOLLOW : 0) == 0;
}

// Runs cleanup without letting it change the error of the failed operation.
template <typename F>
void keepingErrno(F cleanup)
{
    const int saved = errno;
    cleanup();
    errno = saved;
}

} // namespace

namespace posix {

bool StatPath(const QString &path, struct stat &st, QByteArray &native)
{
    if (path.isEmpty()) {
        errno = ENOENT;
        return false;
    }
    return statPath(path, st, &native);
}

bool RenameAfterCheck(const QByteArray &from, const QByteArray &to)
{
    // Not link and unlink: a crash between the two would leave the file
    // under both names, the old one and the new one, which no recovery can
    // tell apart from a step not taken or one taken. The check and the
    // rename are two calls; the folder lock keeps other runs out between.
    struct stat st;
    if (::lstat(from.constData(), &st) != 0)
        return false;
    if (::lstat(to.constData(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.constData(), to.constData()) == 0;
}

bool CopyFileData(int in, int out, bool sendfileOnly, qint64 expected)
{
    // Chunks small enough that the abort request stops a large copy soon.
    constexpr size_t ChunkBytes = size_t(1) << 26;
    bool useCopyRange = !sendfileOnly;
    bool copiedAny = false;
    qint64 copied = 0;
    for (;;) {
        if (AbortPending()) {
            errno = ECANCELED;
            return false;
        }
        ssize_t n;
        if (useCopyRange) {
            n = ::copy_file_range(in, nullptr, out, nullptr, ChunkBytes, 0);
            if (n < 0 && !copiedAny
                && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP
                    || errno == EPERM)) {
                useCopyRange = false;
                continue;
            }
        } else {
            n = ::sendfile(out, in, nullptr, ChunkBytes);
        }
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return true;
        copiedAny = true;
        // The size the source had when opened, copied whole: no call to
        // learn that the end is reached. A source that grew meanwhile is
        // copied as far as it was.
        if (expected >= 0 && (copied += n) >= expected)
            return true;
    }
}

} // namespace posix

namespace FileSystem {

QString NativePath(const QString &path)
{
    QString slashed = path;
    slashed.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (slashed.isEmpty())
        return slashed;
    return posix::NativeSpelling(slashed);
}

QString WindowsPath(const QString &nativePath)
{
    QString result = nativePath;
    result.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return result;
}

QString DisplayPath(const QString &path)
{
    QString shown = path;
    shown.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return shown;
}

bool FileExists(const QString &path)
{
    struct stat st;
    return !path.isEmpty() && statPath(path, st) && S_ISREG(st.st_mode);
}

bool DirectoryExists(const QString &path)
{
    struct stat st;
    if (path.isEmpty()) {
        errno = ENOENT;
        return false;
    }
    if (!statPath(path, st))
        return false;
    // The reason a caller shows, also for a file in the folder's place.
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

bool ForceDirectories(const QString &path)
{
    const QString native = NativePath(path);
    if (native.isEmpty()) {
        errno = ENOENT;
        return false;
    }
    if (FaultInjected(FileOp::CreateDir, native))
        return false;
    const QByteArray bytes = encoded(native);
    QStringList parents; // of the folders made here
    for (qsizetype i = 1; i <= bytes.size(); ++i) {
        if (i < bytes.size() && bytes.at(i) != '/')
            continue;
        const QByteArray prefix = bytes.left(i);
        // Made through the held folder, a folder could lie deeper than any
        // path can name, and nothing could list or remove it again.
        if (prefix.size() >= PATH_MAX) {
            errno = ENAMETOOLONG;
            return false;
        }
        posix::TFolderChange change({}, {prefix});
        posix::TAtPath at;
        if (!at.Open(prefix))
            return false;
        if (::mkdirat(at.Dir(), at.Name(), 0777) == 0)
        {
            ShareWithFolderGroup(QFile::decodeName(prefix)); // the next member's run makes files in it
            parents << parentOf(prefix);
        }
        else if (errno != EEXIST)
            return false;
        change.Commit();
    }
    // A file staged in a new folder is synced with its folder later; the
    // folder's own name in its parent only here.
    if (!parents.isEmpty() && !DurableFile::SyncPaths(parents))
        return false;
    struct stat st;
    posix::TAtPath at;
    if (!at.Open(bytes) || ::fstatat(at.Dir(), at.Name(), &st, at.Held() ? AT_SYMLINK_NOFOLLOW : 0) != 0)
        return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

bool RemoveDirectory(const QString &path)
{
    posix::TFolderChange change;
    const QByteArray bytes = change.Resolve(slashedPath(path));
    if (FaultInjected(FileOp::Delete, QFile::decodeName(bytes)))
        return false;
    change.Removes(bytes);
    posix::TAtPath at;
    if (!at.Open(bytes) || ::unlinkat(at.Dir(), at.Name(), AT_REMOVEDIR) != 0)
        return false;
    change.Commit();
    return true;
}

bool DeleteFile(const QString &path)
{
    posix::TFolderChange change;
    const QByteArray bytes = change.Resolve(slashedPath(path));
    if (FaultInjected(FileOp::Delete, QFile::decodeName(bytes)))
        return false;
    change.Removes(bytes);
    posix::TAtPath at;
    if (!at.Open(bytes) || ::unlinkat(at.Dir(), at.Name(), 0) != 0)
        return false;
    change.Commit();
    return true;
}

bool RenameNoReplace(const QString &from, const QString &to)
{
    // Both names and the change under one look at their folder.
    posix::TFolderChange change;
    const QByteArray a = change.Resolve(slashedPath(from));
    const QByteArray b = change.Resolve(slashedPath(to));
    if (FaultInjected(FileOp::Rename, QFile::decodeName(a)) || FaultInjected(FileOp::Rename, QFile::decodeName(b)))
        return false;
    change.Removes(a);
    change.Adds(b);
    posix::TAtPath atA, atB;
    if (!atA.Open(a) || !atB.Open(b))
        return false;
    // The fallback takes paths: beneath a held folder, through the open folders.
    const bool renamed = ::renameat2(atA.Dir(), atA.Name(), atB.Dir(), atB.Name(), RENAME_NOREPLACE) == 0
                         || ((errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)
                             && posix::RenameAfterCheck(atA.Held() ? atA.ProcPath() : a, atB.Held() ? atB.ProcPath() : b));
    if (renamed)
        change.Commit();
    return renamed;
}

TExchangeResult ExchangeNames(const QString &a, const QString &b)
{
    posix::TFolderChange change;
    const QByteArray first = change.Resolve(slashedPath(a));
    const QByteArray second = change.Resolve(slashedPath(b));
    // Both names stay, but the folders' times change: noted as added, the
    // index takes the new times and stays current.
    change.Adds(first);
    change.Adds(second);
    if (FaultInjected(FileOp::Rename, QFile::decodeName(first)) || FaultInjected(FileOp::Rename, QFile::decodeName(second)))
        return TExchangeResult::Failed;
    if (FaultInjected(FileOp::Exchange, QFile::decodeName(first))) {
        errno = EINVAL;
        return TExchangeResult::NotSupported;
    }
    // A file and its staged copy share their folder: it is opened once.
    posix::TAtPath atA, atB;
    if (!atA.Open(first))
        return TExchangeResult::Failed;
    const qsizetype slash = second.lastIndexOf('/');
    const bool sameFolder = atA.Held() && slash > 0 && first.lastIndexOf('/') == slash && first.left(slash) == second.left(slash);
    const QByteArray secondName = second.mid(slash + 1);
    if (!sameFolder && !atB.Open(second))
        return TExchangeResult::Failed;
    if (::renameat2(atA.Dir(), atA.Name(), sameFolder ? atA.Dir() : atB.Dir(), sameFolder ? secondName.constData() : atB.Name(),
                    RENAME_EXCHANGE)
        != 0)
        return errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ? TExchangeResult::NotSupported : TExchangeResult::Failed;
    change.Commit();
    return TExchangeResult::Exchanged;
}

namespace {

// Whether the file at path still has the size and times it had when it was
// opened; ESTALE when it has other ones. Asked of the file system afresh: a
// network client answers from what it saw a moment ago otherwise. What the
// opening saw may be that moment's view: a file changed just before it is
// refused too, which the next run copies.
bool sourceUnchanged(const QByteArray &path, const struct stat &opened)
{
    struct statx now;
    if (::statx(AT_FDCWD, path.constData(), AT_STATX_FORCE_SYNC, STATX_BASIC_STATS, &now) != 0)
        return false;
    if (qint64(now.stx_size) == qint64(opened.st_size) && now.stx_mtime.tv_sec == opened.st_mtim.tv_sec
        && long(now.stx_mtime.tv_nsec) == opened.st_mtim.tv_nsec && now.stx_ctime.tv_sec == opened.st_ctim.tv_sec
        && long(now.stx_ctime.tv_nsec) == opened.st_ctim.tv_nsec)
        return true;
    errno = ESTALE;
    return false;
}

// A source beneath a held folder is read from there too, no link followed.
int openSource(const QByteArray &src)
{
    posix::TAtPath at;
    if (!at.Open(src))
        return -1;
    return ::openat(at.Dir(), at.Name(), O_RDONLY | O_CLOEXEC | (at.Held() ? O_NOFOLLOW : 0));
}

// Opens the copy's target, refusing to truncate the source through another
// name of it. The usual target does not exist yet: O_EXCL answers that with
// the creation itself, and only an existing one is looked at.
int openCopyTarget(const posix::TAtPath &dst, const struct stat &source, bool failIfExists)
{
    const int mode = int(source.st_mode & 0777);
    const int noFollow = dst.Held() ? O_NOFOLLOW : 0;
    const int fd = ::openat(dst.Dir(), dst.Name(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || failIfExists || errno != EEXIST)
        return fd;
    struct stat existing;
    if (::fstatat(dst.Dir(), dst.Name(), &existing, 0) == 0 && existing.st_dev == source.st_dev
        && existing.st_ino == source.st_ino) {
        errno = EBUSY;
        return -1;
    }
    return ::openat(dst.Dir(), dst.Name(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | noFollow, mode);
}

} // namespace

bool CopyFile(const QString &source, const QString &target, bool failIfExists)
{
    CheckAbort();
    QByteArray src = encoded(slashedPath(source));
    QByteArray dst;
    posix::TAtPath dstAt;
    int in = -1;
    int out = -1;
    struct stat st;
    {
        posix::TFolderChange change;
        dst = change.Resolve(slashedPath(target));
        // The source as spelled, the usual case; else its spelling on disk.
        in = openSource(src);
        if (in < 0 && (errno == ENOENT || errno == ENOTDIR)) {
            src = encoded(NativePath(source));
            in = openSource(src);
        }
        const int openError = errno;
        if (FaultInjected(FileOp::Copy, QFile::decodeName(src)) || FaultInjected(FileOp::Copy, QFile::decodeName(dst))) {
            if (in >= 0)
                keepingErrno([&] { ::close(in); });
            return false;
        }
        if (in < 0) {
            errno = openError;
            return false;
        }
        if (::fstat(in, &st) != 0) {
            keepingErrno([&] { ::close(in); });
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            ::close(in);
            errno = EISDIR;
            return false;
        }
        change.Adds(dst);
        out = dstAt.Open(dst) ? openCopyTarget(dstAt, st, failIfExists) : -1;
        if (out < 0) {
            keepingErrno([&] { ::close(in); });
            return false;
        }
        change.Commit();
    }
    const timespec times[2] = {st.st_atim, st.st_mtim};
    bool ok = posix::CopyFileData(in, out, false, qint64(st.st_size)) && ::fchmod(out, st.st_mode & 0777) == 0
              && ::futimens(out, times) == 0;
    ok = (::close(out) == 0) && ok;
    keepingErrno([&] { ::close(in); });
    // A source written while it was read (on a share, by whoever publishes
    // the next version) may have given part old and part new bytes. It is
    // looked at once closed: a file server shows no handle of an open file
    // the times that writers elsewhere give it.
    if (ok && !sourceUnchanged(src, st))
        ok = false;
    keepingErrno([&] {
        // A half-written copy must not pass for a good one.
        if (!ok) {
            posix::TFolderChange change({dst}, {});
            if (::unlinkat(dstAt.Dir(), dstAt.Name(), 0) == 0)
                change.Commit();
        }
    });
    if (!ok)
        CheckAbort(); // stopped by the abort request, not refused
    return ok;
}

int OpenFileForWriting(const QString &path, bool truncate)
{
    // The new file kept in its folder's index: else the next look for a
    // missing name there reads the whole folder again.
    posix::TFolderChange change;
    const QByteArray bytes = change.Resolve(slashedPath(path));
    change.Adds(bytes);
    posix::TAtPath at;
    if (!at.Open(bytes))
        return -1;
    const int flags = O_RDWR | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : 0) | (at.Held() ? O_NOFOLLOW : 0);
    const int fd = ::openat(at.Dir(), at.Name(), flags, 0666);
    if (fd >= 0)
        change.Commit();
    return fd;
}

qint64 FileSize(const QString &path)
{
    struct stat st;
    if (path.isEmpty() || !statPath(path, st) || !S_ISREG(st.st_mode))
        return -1;
    return qint64(st.st_size);
}

QDateTime LastWriteTime(const QString &path)
{
    struct stat st;
    if (path.isEmpty() || !statPath(path, st))
        return QDateTime();
    return fromTimespec(st.st_mtim);
}

bool SetLastWriteTime(const QString &path, const QDateTime &time)
{
    const QString native = NativePath(path);
    if (FaultInjected(FileOp::SetTime, native))
        return false;
    if (!time.isValid()) {
        errno = EINVAL;
        return false;
    }
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1] = toTimespec(time.toMSecsSinceEpoch());
    posix::TAtPath at;
    return at.Open(encoded(native)) && ::utimensat(at.Dir(), at.Name(), times, at.Held() ? AT_SYMLINK_NOFOLLOW : 0) == 0;
}

bool IsReadOnly(const QString &path)
{
    struct stat st;
    return !path.isEmpty() && statPath(path, st) && (st.st_mode & 0222) == 0;
}

bool SetReadOnly(const QString &path, bool readOnly)
{
    // One stat finds the file and its mode; the fault seam sees the same
    // native path as the other operations.
    struct stat st;
    QByteArray bytes;
    const bool found = !path.isEmpty() && statPath(path, st, &bytes);
    const int error = found ? 0 : path.isEmpty() ? ENOENT : errno;
    if (FaultInjected(FileOp::SetAttr, found ? QFile::decodeName(bytes) : NativePath(path)))
        return false;
    if (!found) {
        errno = error;
        return false;
    }
    const mode_t mode = readOnly ? (st.st_mode & ~mode_t(0222)) : (st.st_mode | S_IWUSR);
    // The usual call clears an attribute that is not set (a file about to be
    // deleted); a change of mode is an inode write the file system journals.
    if ((mode & 07777) == (st.st_mode & 07777))
        return true;
    return changeMode(bytes, mode & 07777);
}

bool CopyAttributes(const QString &source, const QString &target)
{
    // One stat finds the target and its mode: a mode that is already the
    // source's (the usual case) is not written again.
    struct stat st;
    QByteArray bytes;
    const bool found = !target.isEmpty() && statPath(target, st, &bytes);
    const int error = found ? 0 : target.isEmpty() ? ENOENT : errno;
    if (FaultInjected(FileOp::SetAttr, found ? QFile::decodeName(bytes) : NativePath(target)))
        return false;
    if (!found) {
        errno = error;
        return false;
    }
    struct stat from;
    if (!statPath(source, from))
        return false;
    if ((from.st_mode & 07777) == (st.st_mode & 07777))
        return true;
    return changeMode(bytes, from.st_mode & 07777);
}

namespace {

// The real path of the folder links must stay in, taken when the first link
// is met: most folders hold none.
class TLinkBound {
public:
    explicit TLinkBound(const QString &folder) : FFolder(folder) {}

    bool Active() const { return !FFolder.isEmpty(); }
    bool Holds(const QByteArray &real)
    {
        if (FReal.isEmpty()) {
            char buffer[PATH_MAX];
            const QByteArray native = encoded(FileSystem::NativePath(FFolder));
            FReal = ::realpath(native.constData(), buffer) ? QByteArray(buffer) : native;
        }
        return FReal == "/" || real == FReal || real.startsWith(FReal + '/');
    }

private:
    QString FFolder;
    QByteArray FReal;
};

void leaveOut(const TFindOptions &options, TLeftOutName::TReason reason, const QByteArray &path,
              const QByteArray &target = QByteArray())
{
    if (options.LeftOut)
        options.LeftOut->append({reason, QFile::decodeName(path), QFile::decodeName(target)});
}

} // namespace

QList<TFindEntry> FindFiles(const QString &folder, const QString &mask, const TFindOptions &options)
{
    const TFileMask matcher(mask);
    QList<TFindEntry> result;
    struct stat st;
    QByteArray native;
    if (!statPath(folder.isEmpty() ? QStringLiteral(".") : folder, st, &native) || !S_ISDIR(st.st_mode))
        return result;
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return result;
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        keepingErrno([&] { ::close(fd); });
        return result;
    }
    TLinkBound bound(options.LinksHeldIn);
    const auto pathOf = [&](const char *name) { return native.endsWith('/') ? native + name : native + '/' + name; };
    // One pass over the folder and one fstatat per match, relative to the
    // open folder: no path is built or resolved per entry.
    while (const dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        const QString decoded = QFile::decodeName(name);
        if (!matcher.Matches(decoded))
            continue;
        if (HoldsInvalidPathChars(decoded)) {
            leaveOut(options, TLeftOutName::NotAWindowsName, pathOf(name));
            continue;
        }
        if (bound.Active()) {
            const bool link = entry->d_type == DT_LNK
                              || (entry->d_type == DT_UNKNOWN && ::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0
                                  && S_ISLNK(st.st_mode));
            if (link) {
                char real[PATH_MAX];
                const QByteArray path = pathOf(name);
                const QByteArray target = ::realpath(path.constData(), real) ? QByteArray(real) : QByteArray();
                if (!target.isEmpty() && !bound.Holds(target)) {
                    leaveOut(options, TLeftOutName::LinkLeadsOutside, path, target);
                    continue;
                }
            }
        }
        const bool exists = ::fstatat(fd, name, &st, 0) == 0;
        if (!exists || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
            // A pipe, a device or a dangling link; a name that vanished
            // since readdir is simply gone.
            if (exists || ::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0)
                leaveOut(options, TLeftOutName::NotAFile, pathOf(name));
            continue;
        }
        TFindEntry found;
        found.Name = decoded;
        found.IsDirectory = S_ISDIR(st.st_mode);
        found.Size = found.IsDirectory ? 0 : qint64(st.st_size);
        // UTC: Qt's local time takes a process-wide lock, on which threads
        // listing folders side by side would wait.
        found.LastWriteTime = fromTimespec(st.st_mtim, Qt::UTC);
        found.ReadOnly = (st.st_mode & 0222) == 0;
        found.Stamp = FileStampOf(st);
        result.append(found);
    }
    ::closedir(dir);
    return result;
}

bool MatchesMask(const QString &name, const QString &mask)
{
    return TFileMask(mask).Matches(name);
}

void CheckMask(const QString &mask)
{
    TFileMask check(mask);
    Q_UNUSED(check);
}

QString CurrentDirectory()
{
    return WindowsPath(QDir::currentPath());
}

bool SetCurrentDirectory(const QString &path)
{
    return ::chdir(nativeBytes(path).constData()) == 0;
}

QString TempDirectory()
{
    QString temp = WindowsPath(QDir::tempPath());
    if (!temp.endsWith(QLatin1Char('\\')))
        temp += QLatin1Char('\\');
    return temp;
}

QString LastErrorText()
{
    const int error = errno;
    char buffer[256];
    // GNU strerror_r may return a static text instead of filling the buffer.
    const char *text = ::strerror_r(error, buffer, sizeof buffer);
    return QString::fromLocal8Bit(text);
}

int LastError()
{
    return errno;
}

void SetFaultHook(FaultHook hook)
{
    HookSlot &slot = hookSlot();
    std::lock_guard<std::mutex> guard(slot.lock);
    slot.hook = std::move(hook);
}

bool FaultInjected(FileOp op, const QString &nativePath)
{
    FaultHook hook;
    {
        HookSlot &slot = hookSlot();
        std::lock_guard<std::mutex> guard(slot.lock);
        hook = slot.hook;
    }
    if (hook && hook(op, nativePath)) {
        errno = EACCES;
        return true;
    }
    return false;
}

} // namespace FileSystem
} // namespace platform
