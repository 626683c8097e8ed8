#pragma once
// The file system as the program sees it. Paths come in Windows form ("\" or
// "/" separators) and are mapped to native paths at this boundary; an existing
// path is resolved component by component without regard to case, so that
// "BIN\X.DLL" finds bin/x.dll; an exact spelling always wins. The rest of the
// program never builds native paths itself. Operations answer false (the
// reason in LastError) rather than raise; only the mask functions raise.
#include "platform/FileStamp.h"

#include <QDateTime>
#include <QLatin1String>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace platform {

struct TFindEntry {
    QString Name;          // as stored on disk
    bool IsDirectory = false;
    qint64 Size = 0;
    QDateTime LastWriteTime; // the instant, milliseconds, as UTC (toLocalTime() for local)
    bool ReadOnly = false;
    TFileStamp Stamp;        // of a regular file, from the same stat; unknown otherwise
};

// Operations that the fault seam can make fail, for tests of error paths that
// root cannot provoke with permissions.
enum class FileOp { Rename, Copy, Delete, Write, CreateDir, SetTime, SetAttr, Exchange };

namespace FileSystem {

// The companions the program keeps beside a file it replaces: name + ".~new"
// (the staged copy) and name + ".~del" (the old file moved aside). A
// companion's spelling is derived from its file's, so a companion is never
// matched without regard to case, and neither is a missing file that has a
// companion beside it: two files that differ only in case (possible here,
// unlike on Windows) never share a companion. The one declaration of the
// suffixes: the engines' Companions.h builds on it.
inline constexpr QLatin1String StagedSuffix(".~new");
inline constexpr QLatin1String MovedAsideSuffix(".~del");
// Both suffixes.
const QStringList &CompanionSuffixes();
// Whether the name ends in a suffix as spelled (the case counts here).
bool IsCompanionSpelling(const QString &name);

// Native form of a Windows-form path, existing components matched without
// regard to case (an exact spelling first, else the smallest in byte order);
// the missing rest is appended as given.
QString NativePath(const QString &path);
// Windows form ("\" separators) of a native path.
QString WindowsPath(const QString &nativePath);
// A path as a person reads it in the log, a message, a form or on standard
// error: native separators, nothing resolved, the disk not consulted. The
// one conversion for shown text; what is computed with or sent keeps its form.
QString DisplayPath(const QString &path);

// How a relative name (Windows form, no ".." parts) resolves beneath a
// folder, for names that must stay inside it. Each component is matched as spelled, else
// without regard to case when it has one other spelling; several other
// spellings and none exact make the name Ambiguous. A component that is a
// symbolic link (followed to its end, or as far as it exists) must lead to
// the folder or beneath it, or the name leads Outside; so must the companions
// of the last component. A folder link that leads inside is replaced in the
// name by where it leads, so that the name runs through no link on the way
// (THeldFolder refuses those); the last component stays as it is. The
// folder's own path may run through links: only what lies beneath it is
// held in.
struct TBeneathName {
    enum TStatus { Inside, Ambiguous, Outside };
    TStatus Status = Inside;
    QString Name;          // Inside: the name with "\" separators, spelled as on disk as far as it exists
    QStringList Spellings; // Ambiguous: native paths of the other spellings, byte order
    QString Link;          // Outside: native path of the link that leads out
    QString LinkTarget;    // Outside: where it leads (native)
};
TBeneathName ResolveBeneath(const QString &folder, const QString &name);

// While alive, every operation of this layer that changes a path beneath
// folder (a rename, a deletion, a copy, a folder made or removed, a time or
// an attribute set) reaches it from a descriptor of folder taken here, and
// the system call itself refuses a symbolic link anywhere beneath folder,
// one that appears in the middle of a run included: the operation then
// fails (ELOOP, or EXDEV for a way that climbs out) like any refused one.
// The folder's own path may run through links. Several folders may be held
// at once (a path counts for the deepest); reading is not held in. Name
// links that lead inside through ResolveBeneath, which gives names free of
// links on the way.
class THeldFolder {
public:
    explicit THeldFolder(const QString &folder);
    ~THeldFolder();
    THeldFolder(const THeldFolder &) = delete;
    THeldFolder &operator=(const THeldFolder &) = delete;

    // False when the folder could not be opened (nothing is held then).
    bool IsHeld() const { return FHeld; }

private:
    bool FHeld = false;
    QString FFolder;
};

bool FileExists(const QString &path);      // a file, not a folder
bool DirectoryExists(const QString &path);
bool ForceDirectories(const QString &path);
bool RemoveDirectory(const QString &path); // empty folders only

bool DeleteFile(const QString &path);
// Rename that never replaces an existing target.
bool RenameNoReplace(const QString &from, const QString &to);
// Swaps the contents of two existing names in one step: each name then
// holds what the other held, and a crash leaves both swapped or neither.
// NotSupported (with the reason in LastError) where the file system has no
// such call (FUSE or SMB mounts): nothing changed, and the caller takes
// another way. The fault seam asks about both names as a rename, and about
// the first as FileOp::Exchange, which answers NotSupported.
enum class TExchangeResult { Exchanged, NotSupported, Failed };
TExchangeResult ExchangeNames(const QString &a, const QString &b);
// Copy through the kernel (no user-space loop); the copy gets the source's
// last-write time. failIfExists refuses an existing target. Raises EAbort
// at the abort request (AbortRequest.h), made before the copy or during it
// (then no target is left). A source whose size or times are not, once it
// is closed, those it had when opened (asked afresh, past a network
// client's cache) was written meanwhile: the copy fails with ESTALE, and no
// target is left.
bool CopyFile(const QString &source, const QString &target, bool failIfExists);

// A descriptor of a file opened for reading and writing, for content that
// is written outside this layer: made when missing (mode 0666 less the
// umask), emptied with truncate. -1 with the reason in LastError.
int OpenFileForWriting(const QString &path, bool truncate);

qint64 FileSize(const QString &path);          // -1 when missing
QDateTime LastWriteTime(const QString &path);  // invalid when missing
bool SetLastWriteTime(const QString &path, const QDateTime &time);
bool IsReadOnly(const QString &path);          // no write permission
bool SetReadOnly(const QString &path, bool readOnly);
// Gives target the attributes of source (here: the permission bits, so that
// a replaced program file stays executable).
bool CopyAttributes(const QString &source, const QString &target);

// A matching name that FindFiles left out, and why.
struct TLeftOutName {
    enum TReason {
        NotAWindowsName,  // holds a "\\" or a character no Windows path may hold
        NotAFile,         // a named pipe, a device, a dangling link
        LinkLeadsOutside, // a symbolic link whose end lies outside LinksHeldIn
    };
    TReason Reason = NotAFile;
    QString Path;       // native
    QString LinkTarget; // LinkLeadsOutside: where it ends (native; empty for a loop of links)
};

struct TFindOptions {
    // When set, a symbolic link (to a file or a folder, at any depth of its
    // chain) is listed only when it ends inside this folder; the folder's own
    // path may run through links.
    QString LinksHeldIn;
    // When set, the matching names left out are appended here.
    QList<TLeftOutName> *LeftOut = nullptr;
};

// Entries of folder whose names match mask ("*", "?", "[a-c]" and "[!a-c]"
// sets, without regard to case; "*.*" matches every name), in directory order;
// "." and ".." are never listed. Only folders and regular files are listed
// (a named pipe or a device is no file of a program, and opening one may
// wait for ever), and no name that a Windows path cannot hold: one with a
// "\\" (the separator there), a control character, '"', '<', '>' or '|'.
// A missing folder gives an empty list.
// An empty mask, a set without its "]" or characters invalid in file names
// raise EArgumentException.
QList<TFindEntry> FindFiles(const QString &folder, const QString &mask, const TFindOptions &options = {});
// Whether a file name holds a character that no Windows path may hold.
bool HoldsInvalidPathChars(const QString &name);
bool MatchesMask(const QString &name, const QString &mask);
void CheckMask(const QString &mask);

QString CurrentDirectory(); // Windows form, no closing separator
bool SetCurrentDirectory(const QString &path);
QString TempDirectory(); // with a closing separator, Windows form
// The system's text for the last failed operation of this thread.
QString LastErrorText();
int LastError();

// Test seam: when set, every operation of the kinds above asks it first; a
// true answer makes the operation fail as if the system had refused (EACCES).
// Copy asks for both the source and the target; rename for both names.
using FaultHook = std::function<bool(FileOp op, const QString &nativePath)>;
void SetFaultHook(FaultHook hook); // an empty hook removes it
// Asks the hook; on a true answer sets the error to EACCES. Code outside this
// layer that writes files itself (FileOp::Write) calls it to honour the seam.
bool FaultInjected(FileOp op, const QString &nativePath);

} // namespace FileSystem
} // namespace platform
