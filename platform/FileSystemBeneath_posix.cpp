// Names held beneath a folder: case resolution that refuses to guess, and
// symbolic links that must not lead out.
#include "platform/FileSystem.h"

#include "platform/FileSystemBeneath_posix.h"
#include "platform/FolderIndex_posix.h"

#include <QDir>
#include <QFile>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <linux/openat2.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace platform::FileSystem {

namespace {

QByteArray joined(const QByteArray &folder, const QByteArray &name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

QByteArray parentOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

bool isLink(const QByteArray &path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Where path leads: its real path, or for a path that does not exist
// (a dangling link, a missing rest) the real path as far as it exists with
// the rest appended, since creating the rest would follow the links too.
// Empty for a loop of links.
QByteArray leadsTo(QByteArray path, int hops = 0)
{
    for (; hops < 40; ++hops) {
        char real[PATH_MAX];
        if (::realpath(path.constData(), real))
            return QByteArray(real);
        if (!isLink(path)) {
            const QByteArray parent = leadsTo(parentOf(path), hops + 1);
            if (parent.isEmpty())
                return parent;
            return QFile::encodeName(QDir::cleanPath(QFile::decodeName(joined(parent, path.mid(path.lastIndexOf('/') + 1)))));
        }
        char text[PATH_MAX];
        const ssize_t size = ::readlink(path.constData(), text, sizeof text - 1);
        if (size < 0)
            return QByteArray();
        const QByteArray target(text, size);
        path = target.startsWith('/') ? target : joined(parentOf(path), target);
    }
    return QByteArray();
}

// The folder names are held beneath; its real path is taken only when a
// link is met, which few names do.
class TRoot {
public:
    explicit TRoot(const QByteArray &native) : FNative(native) {}

    bool Holds(const QByteArray &path)
    {
        const QByteArray &real = Real();
        return real == "/" || path == real || path.startsWith(real + '/');
    }
    // The components of a path it holds, below it.
    QStringList Below(const QByteArray &path)
    {
        const QByteArray &real = Real();
        const QByteArray rest = path.mid(real == "/" ? 1 : real.size() + 1);
        return QFile::decodeName(rest).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    }

private:
    const QByteArray &Real()
    {
        if (!FResolved) {
            char real[PATH_MAX];
            FReal = ::realpath(FNative.constData(), real) ? QByteArray(real) : FNative;
            FResolved = true;
        }
        return FReal;
    }

    QByteArray FNative;
    QByteArray FReal;
    bool FResolved = false;
};

// False, with result filled in, when path is a link that leads out of root.
bool staysBeneath(const QByteArray &path, TRoot &root, TBeneathName &result)
{
    if (!isLink(path))
        return true;
    const QByteArray target = leadsTo(path);
    if (!target.isEmpty() && root.Holds(target))
        return true;
    result.Status = TBeneathName::Outside;
    result.Link = QFile::decodeName(path);
    result.LinkTarget = QFile::decodeName(target);
    return false;
}

} // namespace

TBeneathName ResolveBeneath(const QString &folder, const QString &name)
{
    TBeneathName result;
    QString slashed = name;
    slashed.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QStringList parts = slashed.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    parts.removeAll(QStringLiteral("."));
    Q_ASSERT(!parts.contains(QStringLiteral(".."))); // names that climb are refused as text before

    QByteArray current = QFile::encodeName(NativePath(folder));
    while (current.size() > 1 && current.endsWith('/'))
        current.chop(1);
    TRoot root(current);
    const QByteArray rootNative = current;
    bool existing = true; // a missing folder shows at its first component
    QStringList spelled;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString &part = parts.at(i);
        const bool folderExists = existing;
        QByteArray chosen = QFile::encodeName(part);
        struct stat st;
        bool plain = false; // found as spelled, and not a link
        if (existing && ::lstat(joined(current, chosen).constData(), &st) == 0) {
            plain = !S_ISLNK(st.st_mode);
        } else if (existing) {
            // A name from outside means the file on disk: a staged copy
            // left under the name's own spelling does not keep it as
            // spelled here, as it does for the layer's derived names.
            const std::vector<QByteArray> spellings = posix::CaseSpellings(current, part);
            if (spellings.empty() || IsCompanionSpelling(part)) {
                existing = false;
            } else if (spellings.size() == 1) {
                chosen = spellings.front();
            } else {
                result.Status = TBeneathName::Ambiguous;
                for (const QByteArray &spelling : spellings)
                    result.Spellings << QFile::decodeName(joined(current, spelling));
                return result;
            }
        }
        current = joined(current, chosen);
        spelled << QFile::decodeName(chosen);
        if (existing && !plain && !staysBeneath(current, root, result))
            return result;
        if (existing && !plain && i + 1 < parts.size() && isLink(current)) {
            // A folder on the way through a link that leads inside: the
            // name goes where it leads, with no link left on the way.
            spelled = root.Below(leadsTo(current));
            current = rootNative;
            for (const QString &below : spelled)
                current = joined(current, QFile::encodeName(below));
        }
        // The companions of the file are written through as well.
        if (folderExists && i + 1 == parts.size())
            for (const QString &suffix : CompanionSuffixes())
                if (!staysBeneath(current + QFile::encodeName(suffix), root, result))
                    return result;
    }
    result.Name = spelled.join(QLatin1Char('\\'));
    return result;
}

} // namespace platform::FileSystem

namespace platform::posix {

namespace {

struct THeld {
    QByteArray Native; // no closing "/"
    int Fd = -1;
};

struct THeldFolders {
    std::mutex Lock;
    std::vector<THeld> Folders;
};

THeldFolders &heldFolders()
{
    static THeldFolders all;
    return all;
}

std::atomic<bool> &noOpenat2()
{
    static std::atomic<bool> missing{false};
    return missing;
}

// A refused component tells why: a link where a folder should be.
int refusedAt(int folder, const QByteArray &component)
{
    struct stat st;
    if (::fstatat(folder, component.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        errno = ELOOP;
    return -1;
}

int walkBeneath(int root, const QByteArray &relative)
{
    int fd = ::fcntl(root, F_DUPFD_CLOEXEC, 0);
    for (const QByteArray &component : relative.split('/')) {
        if (fd < 0)
            return -1;
        if (component.isEmpty() || component == ".")
            continue;
        if (component == "..") {
            ::close(fd);
            errno = EXDEV;
            return -1;
        }
        const int next = ::openat(fd, component.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0)
            refusedAt(fd, component);
        const int saved = errno;
        ::close(fd);
        errno = saved;
        fd = next;
    }
    return fd;
}

} // namespace

int OpenFolderBeneath(int root, const QByteArray &relative, bool walk)
{
    if (relative.isEmpty())
        return ::fcntl(root, F_DUPFD_CLOEXEC, 0);
    if (!walk && !noOpenat2()) {
        open_how how{};
        how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        const long fd = ::syscall(SYS_openat2, root, relative.constData(), &how, sizeof how);
        if (fd >= 0 || (errno != ENOSYS && errno != E2BIG && errno != EINVAL && errno != EPERM))
            return int(fd);
        // An older kernel: the walk from now on. EPERM is what some
        // container filters answer for a call they do not know.
        if (errno != EPERM)
            noOpenat2() = true;
    }
    return walkBeneath(root, relative);
}

void SetWalkOnly(bool walkOnly)
{
    noOpenat2() = walkOnly;
}

TAtPath::~TAtPath()
{
    if (FOwned >= 0) {
        const int saved = errno;
        ::close(FOwned);
        errno = saved;
    }
}

bool TAtPath::Open(const QByteArray &native)
{
    QByteArray path = native;
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    FName = path;
    THeldFolders &all = heldFolders();
    std::lock_guard<std::mutex> guard(all.Lock);
    const THeld *deepest = nullptr;
    for (const THeld &held : all.Folders)
        if (path.startsWith(held.Native + '/') && (!deepest || held.Native.size() > deepest->Native.size()))
            deepest = &held;
    if (!deepest)
        return true;
    // Doubled separators (a folder given with its closing one) would make
    // the rest an absolute path, which RESOLVE_BENEATH refuses.
    QByteArray relative = path.mid(deepest->Native.size() + 1);
    while (relative.contains("//"))
        relative.replace("//", "/");
    while (relative.startsWith('/'))
        relative.remove(0, 1);
    const qsizetype slash = relative.lastIndexOf('/');
    FName = relative.mid(slash + 1);
    if (FName.isEmpty() || FName == "." || FName == "..") {
        errno = EXDEV;
        return false;
    }
    FOwned = OpenFolderBeneath(deepest->Fd, slash < 0 ? QByteArray() : relative.left(slash));
    if (FOwned < 0)
        return false;
    FDir = FOwned;
    return true;
}

QByteArray TAtPath::ProcPath() const
{
    return "/proc/self/fd/" + QByteArray::number(FDir) + '/' + FName;
}

} // namespace platform::posix

namespace platform::FileSystem {

THeldFolder::THeldFolder(const QString &folder)
{
    QByteArray native = QFile::encodeName(NativePath(folder));
    while (native.size() > 1 && native.endsWith('/'))
        native.chop(1);
    // The folder's own path may run through links; what lies beneath it
    // is reached from this descriptor alone.
    const int fd = ::open(native.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    posix::THeldFolders &all = posix::heldFolders();
    std::lock_guard<std::mutex> guard(all.Lock);
    all.Folders.push_back({native, fd});
    FFolder = QFile::decodeName(native);
    FHeld = true;
}

THeldFolder::~THeldFolder()
{
    if (!FHeld)
        return;
    posix::THeldFolders &all = posix::heldFolders();
    std::lock_guard<std::mutex> guard(all.Lock);
    const QByteArray native = QFile::encodeName(FFolder);
    // The last one of that folder: holds of one folder nest.
    for (auto it = all.Folders.rbegin(); it != all.Folders.rend(); ++it)
        if (it->Native == native) {
            ::close(it->Fd);
            all.Folders.erase(std::next(it).base());
            return;
        }
}

} // namespace platform::FileSystem
