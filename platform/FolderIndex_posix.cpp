#include "platform/FolderIndex_posix.h"

#include "platform/FileSystem.h"

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <list>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unordered_map>

namespace platform::posix {

namespace {

// A folder changes its modification and change times whenever an entry is
// added, removed or renamed.
struct TStamp {
    dev_t Device = 0;
    ino_t Inode = 0;
    timespec Modified{};
    timespec Changed{};

    bool operator==(const TStamp &o) const
    {
        return Device == o.Device && Inode == o.Inode && Modified.tv_sec == o.Modified.tv_sec
               && Modified.tv_nsec == o.Modified.tv_nsec && Changed.tv_sec == o.Changed.tv_sec
               && Changed.tv_nsec == o.Changed.tv_nsec;
    }
};

bool stampOf(const struct stat &st, TStamp &stamp)
{
    if (!S_ISDIR(st.st_mode))
        return false;
    stamp = TStamp{st.st_dev, st.st_ino, st.st_mtim, st.st_ctim};
    return true;
}

bool stampOf(const QByteArray &folder, TStamp &stamp)
{
    struct stat st;
    return ::stat(folder.isEmpty() ? "." : folder.constData(), &st) == 0 && stampOf(st, stamp);
}

// The key under which a name is found: its case folding. ASCII names, the
// usual ones, are folded without decoding.
QString folded(const char *name)
{
    const char *p = name;
    while (*p && static_cast<unsigned char>(*p) < 0x80)
        ++p;
    if (*p)
        return QFile::decodeName(name).toCaseFolded();
    QString key = QString::fromLatin1(name, p - name);
    for (QChar &c : key)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + 32);
    return key;
}

struct TIndex {
    TStamp Stamp;
    size_t Counted = 0; // names when read, for the budget of all indexes
    std::unordered_map<QString, std::set<QByteArray>> Names; // folded -> spellings, byte order
};

// The folders of one update stay indexed from its staging to its commit:
// kept up to a number of names, not of folders, so a tree of many small
// folders is not read again at every step while a few huge ones still fit.
constexpr size_t MaxNames = size_t(1) << 17;

struct TFolderIndexes {
    std::recursive_mutex Lock;
    std::unordered_map<QByteArray, TIndex> Folders; // looked up several times per operation
    std::list<QByteArray> Recent; // least recently read first
    size_t Names = 0;             // in all indexes, as read
    size_t Reads = 0;             // of folders, since the start (tests)

    void Drop(const QByteArray &folder)
    {
        const auto it = Folders.find(folder);
        if (it == Folders.end())
            return;
        Names -= it->second.Counted;
        Folders.erase(it);
        Recent.remove(folder);
    }

    // The index of folder as it is now, read again when it changed.
    const TIndex *Current(const QByteArray &folder, const struct stat *folderStat)
    {
        TStamp now;
        if (!(folderStat ? stampOf(*folderStat, now) : stampOf(folder, now))) {
            Drop(folder);
            return nullptr;
        }
        auto it = Folders.find(folder);
        if (it != Folders.end() && it->second.Stamp == now)
            return &it->second;
        DIR *dir = ::opendir(folder.isEmpty() ? "." : folder.constData());
        if (!dir) {
            Drop(folder);
            return nullptr;
        }
        ++Reads;
        TIndex index;
        while (const dirent *entry = ::readdir(dir)) {
            const char *name = entry->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            index.Names[folded(name)].insert(QByteArray(name));
        }
        ::closedir(dir);
        index.Stamp = now;
        Drop(folder);
        while (!Recent.empty() && Names + index.Names.size() > MaxNames)
            Drop(Recent.front());
        Recent.push_back(folder);
        index.Counted = index.Names.size();
        Names += index.Counted;
        return &(Folders[folder] = std::move(index));
    }
};

TFolderIndexes &indexes()
{
    static TFolderIndexes all;
    return all;
}

bool hasSpelling(const TIndex &index, const QByteArray &name)
{
    const auto it = index.Names.find(folded(name.constData()));
    return it != index.Names.end() && it->second.count(name) != 0;
}

// A companion, and a file with a companion beside it (moved aside in the
// middle of an update), have the spelling they were derived from: matching
// them without regard to case would make two files that differ only in case
// share a companion.
bool keptAsSpelled(const TIndex &index, const QString &component, const QByteArray &wanted)
{
    if (FileSystem::IsCompanionSpelling(component))
        return true;
    for (const QString &suffix : FileSystem::CompanionSuffixes())
        if (hasSpelling(index, wanted + QFile::encodeName(suffix)))
            return true;
    return false;
}

void splitPath(const QByteArray &path, QByteArray &folder, QByteArray &name)
{
    QByteArray trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith('/'))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf('/');
    folder = slash < 0 ? QByteArray() : slash == 0 ? QByteArray("/") : trimmed.left(slash);
    name = trimmed.mid(slash + 1);
}

// A path of a folder and one last name, the shape the index answers for.
bool splitLast(const QString &path, QString &folder, QString &name)
{
    if (path.contains(QLatin1String("/./")) || path.contains(QLatin1String("/../")))
        return false;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0 || slash + 1 >= path.size())
        return false;
    name = path.mid(slash + 1);
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    folder = path.left(slash);
    return true;
}

// The spelling of name in a folder whose index is current: itself when it
// exists as spelled or nothing else answers for it.
QByteArray spellingIn(const TIndex &index, const QString &name)
{
    const QByteArray wanted = QFile::encodeName(name);
    const auto it = index.Names.find(folded(wanted.constData()));
    if (it == index.Names.end() || it->second.empty() || it->second.count(wanted) || keptAsSpelled(index, name, wanted))
        return wanted;
    return *it->second.begin();
}

// The answer of an indexed folder's current index, with one stat of the
// folder; false when the folder is not indexed or has changed since.
bool fromIndex(TFolderIndexes &all, const QByteArray &folder, const QString &name, QByteArray &resolved, bool &looked,
               bool &current)
{
    looked = current = false;
    const auto it = all.Folders.find(folder);
    if (it == all.Folders.end())
        return false;
    looked = true;
    TStamp now;
    if (!stampOf(folder, now) || !(it->second.Stamp == now))
        return false;
    current = true;
    resolved = folder + '/' + spellingIn(it->second, name);
    return true;
}

// The usual miss: the folder exists as spelled and only the last component
// does not (a companion not made yet). Resolved with one call for the folder
// instead of one per component.
bool resolveLastComponent(const QString &path, QString &resolved)
{
    QString folderPart, name;
    if (!splitLast(path, folderPart, name))
        return false;
    const QByteArray folder = QFile::encodeName(folderPart);
    struct stat st;
    if (::stat(folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    QByteArray match;
    resolved = FindCaseInsensitive(folder, name, match, &st)
                   ? QFile::decodeName(folder + '/' + match)
                   : path;
    return true;
}

// NativePath's answer: from the index of an indexed folder (one stat of the
// folder, whether the name exists or not), else the literal spelling when it
// exists, else the search without regard to case.
QByteArray nativeSpelling(const QString &path, QByteArray *seenFolder, bool *seenCurrent)
{
    TFolderIndexes &all = indexes();
    std::lock_guard<std::recursive_mutex> guard(all.Lock);
    QString folderPart, name;
    if (splitLast(path, folderPart, name)) {
        const QByteArray folder = QFile::encodeName(folderPart);
        QByteArray resolved;
        bool looked = false, current = false;
        const bool answered = fromIndex(all, folder, name, resolved, looked, current);
        if (looked && seenFolder) {
            *seenFolder = folder;
            *seenCurrent = current;
        }
        if (answered)
            return resolved;
    }
    const QByteArray literal = QFile::encodeName(path);
    struct stat st;
    if (::lstat(literal.constData(), &st) == 0)
        return literal;
    return QFile::encodeName(ResolveCase(path));
}

} // namespace

bool FindCaseInsensitive(const QByteArray &folder, const QString &component, QByteArray &found,
                         const struct stat *folderStat)
{
    TFolderIndexes &all = indexes();
    std::lock_guard<std::recursive_mutex> guard(all.Lock);
    const TIndex *index = all.Current(folder, folderStat);
    if (!index)
        return false;
    const QByteArray wanted = QFile::encodeName(component);
    const auto it = index->Names.find(folded(wanted.constData()));
    if (it == index->Names.end() || it->second.empty())
        return false;
    // A name that exists as spelled is itself (a dangling link, which stat
    // does not see, for one).
    if (it->second.count(wanted)) {
        found = wanted;
        return true;
    }
    if (keptAsSpelled(*index, component, wanted))
        return false;
    found = *it->second.begin();
    return true;
}

std::vector<QByteArray> CaseSpellings(const QByteArray &folder, const QString &component)
{
    TFolderIndexes &all = indexes();
    std::lock_guard<std::recursive_mutex> guard(all.Lock);
    const TIndex *index = all.Current(folder, nullptr);
    if (!index)
        return {};
    const auto it = index->Names.find(folded(QFile::encodeName(component).constData()));
    if (it == index->Names.end())
        return {};
    return std::vector<QByteArray>(it->second.begin(), it->second.end());
}

QString ResolveCase(const QString &path)
{
    QString quick;
    if (!path.contains(QLatin1String("/./")) && !path.contains(QLatin1String("/../"))
        && resolveLastComponent(path, quick))
        return quick;
    const bool absolute = path.startsWith(QLatin1Char('/'));
    const bool trailing = path.size() > 1 && path.endsWith(QLatin1Char('/'));
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QByteArray resolved = absolute ? QByteArray("/") : QByteArray();
    bool existing = true;
    for (const QString &part : parts) {
        QByteArray next = resolved;
        if (!next.isEmpty() && !next.endsWith('/'))
            next += '/';
        const QByteArray literal = next + QFile::encodeName(part);
        struct stat st;
        if (existing && part != QLatin1String(".") && part != QLatin1String("..")
            && ::lstat(literal.constData(), &st) != 0) {
            QByteArray match;
            if (FindCaseInsensitive(resolved, part, match)) {
                resolved = next + match;
                continue;
            }
            existing = false;
        }
        resolved = literal;
    }
    if (trailing)
        resolved += '/';
    return QFile::decodeName(resolved);
}

QString NativeSpelling(const QString &path)
{
    return QFile::decodeName(nativeSpelling(path, nullptr, nullptr));
}

TFolderChange::TFolderChange() : FLock(indexes().Lock) {}

TFolderChange::TFolderChange(std::initializer_list<QByteArray> removed, std::initializer_list<QByteArray> added)
    : TFolderChange()
{
    for (const QByteArray &path : removed)
        note(path, false);
    for (const QByteArray &path : added)
        note(path, true);
}

QByteArray TFolderChange::Resolve(const QString &path)
{
    // A folder found current earlier in this operation is current still:
    // the lock is held and nothing has changed it yet.
    QString folderPart, name;
    if (FItems.empty() && splitLast(path, folderPart, name)) {
        const QByteArray folder = QFile::encodeName(folderPart);
        const auto seen = std::find_if(FSeen.begin(), FSeen.end(), [&](const TSeen &other) { return other.Folder == folder; });
        const auto it = indexes().Folders.find(folder);
        if (seen != FSeen.end() && seen->Current && it != indexes().Folders.end())
            return folder + '/' + spellingIn(it->second, name);
    }
    TSeen seen;
    const QByteArray resolved = nativeSpelling(path, &seen.Folder, &seen.Current);
    if (!seen.Folder.isEmpty())
        FSeen.push_back(seen);
    return resolved;
}

void TFolderChange::note(const QByteArray &path, bool added)
{
    TFolderIndexes &all = indexes();
    TItem item;
    splitPath(path, item.Folder, item.Name);
    item.Added = added;
    const auto it = all.Folders.find(item.Folder);
    if (it == all.Folders.end())
        return; // not indexed: nothing to keep current
    // A folder already looked at in this operation needs no second stat.
    const auto same = std::find_if(FItems.begin(), FItems.end(),
                                   [&](const TItem &other) { return other.Folder == item.Folder; });
    const auto seen = std::find_if(FSeen.begin(), FSeen.end(), [&](const TSeen &other) { return other.Folder == item.Folder; });
    TStamp now;
    if (same != FItems.end())
        item.Current = same->Current;
    else if (seen != FSeen.end())
        item.Current = seen->Current;
    else
        item.Current = stampOf(item.Folder, now) && it->second.Stamp == now;
    FItems.push_back(item);
}

TFolderChange::~TFolderChange()
{
    const int savedErrno = errno; // the operation's error is the caller's answer
    TFolderIndexes &all = indexes();
    for (const TItem &item : FItems) {
        auto it = all.Folders.find(item.Folder);
        if (it == all.Folders.end())
            continue;
        // A failed operation (a name to delete that is not there) leaves
        // the index to its times: a change it made after all shows in them.
        if (!FCommitted)
            continue;
        if (!item.Current) {
            all.Drop(item.Folder);
            continue;
        }
        std::set<QByteArray> &spellings = it->second.Names[folded(item.Name.constData())];
        if (item.Added)
            spellings.insert(item.Name);
        else
            spellings.erase(item.Name);
    }
    // One operation may change a folder twice (a rename inside it): the
    // times are taken once all its changes are in.
    for (size_t i = 0; i < FItems.size(); ++i) {
        const TItem &item = FItems[i];
        const bool seen = std::any_of(FItems.begin(), FItems.begin() + qsizetype(i),
                                      [&](const TItem &other) { return other.Folder == item.Folder; });
        auto it = all.Folders.find(item.Folder);
        if (!seen && it != all.Folders.end() && FCommitted && item.Current && !stampOf(item.Folder, it->second.Stamp))
            all.Drop(item.Folder);
    }
    errno = savedErrno;
}

void TFolderChange::Commit()
{
    FCommitted = true;
}

size_t FolderReads()
{
    TFolderIndexes &all = indexes();
    std::lock_guard<std::recursive_mutex> guard(all.Lock);
    return all.Reads;
}

void ClearFolderIndex()
{
    TFolderIndexes &all = indexes();
    std::lock_guard<std::recursive_mutex> guard(all.Lock);
    all.Folders.clear();
    all.Recent.clear();
    all.Names = 0;
}

} // namespace platform::posix
