#pragma once
// Lookup of names without regard to case, for the file system layer.
//
// A name that does not exist as spelled is searched for in its folder under
// any spelling. Reading a folder for that is expensive (on ext4 a large
// folder is hashed and sorted on every read), and an update looks up several
// missing names per file (the ".~new" and ".~del" companions): reading the
// folder each time made an update quadratic in the size of its folders. So
// the names of recently searched folders are kept, indexed by their case
// folding, and used while the folder's identity and its change times are
// those seen when it was read. Changes made through the file system layer
// keep the index current; a change made by anyone else changes the times,
// and the folder is read again at the next lookup. After a change of its
// own the layer takes the folder's new times at once: a later change by
// someone else, between two of the updater's steps, must not pass for its own.
#include <QByteArray>
#include <QString>

#include <initializer_list>
#include <mutex>
#include <sys/stat.h>
#include <vector>

namespace platform::posix {

// The entry of folder (native, existing) whose name equals component without
// regard to case: the entry spelled as component when there is one, else
// among several (a.txt and A.TXT) the smallest in byte order, so the answer
// does not depend on the directory order. A name kept as spelled (see
// FileSystem::IsCompanionSpelling) finds only itself.
// folderStat, when given, is a stat of folder just taken.
bool FindCaseInsensitive(const QByteArray &folder, const QString &component, QByteArray &found,
                         const struct stat *folderStat = nullptr);

// Every entry of folder whose name equals component without regard to case,
// in byte order; empty when there is none or the folder cannot be read.
std::vector<QByteArray> CaseSpellings(const QByteArray &folder, const QString &component);

// The native spelling of an existing path, each component that does not
// exist as spelled matched without regard to case; the missing rest is kept
// as given.
QString ResolveCase(const QString &path);

// One operation of the layer that removes and adds entries (native paths),
// holding the indexes for the operation's length. Commit after success
// keeps the indexes of the folders involved current, when they were current
// before; without a commit they are left to the folders' times.
//
// Resolve gives the native spelling of a path for the operation: a folder
// that is indexed is looked at once per operation, and that one stat also
// tells whether its index was current before the operation, so a rename
// within a folder costs two stats of it (before and after) instead of one
// per name and per step.
class TFolderChange {
public:
    TFolderChange();
    TFolderChange(std::initializer_list<QByteArray> removed, std::initializer_list<QByteArray> added);
    ~TFolderChange();
    TFolderChange(const TFolderChange &) = delete;
    TFolderChange &operator=(const TFolderChange &) = delete;

    // path: "/" separators; the answer as NativePath gives it.
    QByteArray Resolve(const QString &path);
    void Removes(const QByteArray &path) { note(path, false); }
    void Adds(const QByteArray &path) { note(path, true); }
    void Commit();

private:
    struct TItem {
        QByteArray Folder;
        QByteArray Name;
        bool Added = false;
        bool Current = false; // the folder's index was current before the operation
    };
    struct TSeen {
        QByteArray Folder;
        bool Current = false;
    };
    void note(const QByteArray &path, bool added);

    std::unique_lock<std::recursive_mutex> FLock;
    std::vector<TItem> FItems;
    std::vector<TSeen> FSeen; // folders Resolve looked at, before the operation
    bool FCommitted = false;
};

// The native spelling of a path ("/" separators) as NativePath answers it.
QString NativeSpelling(const QString &path);

// How many times a folder was read for an index (tests).
size_t FolderReads();

// Forgets every index (tests).
void ClearFolderIndex();

} // namespace platform::posix
