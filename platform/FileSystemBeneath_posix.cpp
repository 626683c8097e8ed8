// Names held beneath a folder: case resolution that refuses to guess, and
// symbolic links that must not lead out.
#include "platform/FileSystem.h"

#include "platform/FolderIndex_posix.h"

#include <QDir>
#include <QFile>

#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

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
        if (!FResolved) {
            char real[PATH_MAX];
            FReal = ::realpath(FNative.constData(), real) ? QByteArray(real) : FNative;
            FResolved = true;
        }
        return FReal == "/" || path == FReal || path.startsWith(FReal + '/');
    }

private:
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
            if (spellings.empty() || IsCompanionName(part)) {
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
