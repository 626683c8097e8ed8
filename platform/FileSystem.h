#pragma once
// The file system as the program sees it. Paths come in Windows form ("\" or
// "/" separators) and are mapped to native paths at this boundary; an existing
// path is resolved component by component without regard to case, so that
// "BIN\X.DLL" finds bin/x.dll. The rest of the program never builds native
// paths itself.
#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>

namespace platform {

struct TFindEntry {
    QString Name;          // as stored on disk
    bool IsDirectory = false;
    qint64 Size = 0;
    QDateTime LastWriteTime; // local time, milliseconds
    bool ReadOnly = false;
};

// Operations that the fault seam can make fail, for tests of error paths that
// root cannot provoke with permissions.
enum class FileOp { Rename, Copy, Delete, Write, CreateDir, SetTime, SetAttr };

namespace FileSystem {

// Native form of a Windows-form path, existing components matched without
// regard to case; the missing rest is appended as given.
QString NativePath(const QString &path);
// Windows form ("\" separators) of a native path.
QString WindowsPath(const QString &nativePath);

bool FileExists(const QString &path);      // a file, not a folder
bool DirectoryExists(const QString &path);
bool ForceDirectories(const QString &path);
bool RemoveDirectory(const QString &path); // empty folders only

bool DeleteFile(const QString &path);
// Rename that never replaces an existing target.
bool RenameNoReplace(const QString &from, const QString &to);
// Copy through the kernel (no user-space loop); the copy gets the source's
// last-write time. failIfExists refuses an existing target. Raises EAbort
// at the abort request (AbortRequest.h), made before the copy or during it
// (then no target is left).
bool CopyFile(const QString &source, const QString &target, bool failIfExists);

qint64 FileSize(const QString &path);          // -1 when missing
QDateTime LastWriteTime(const QString &path);  // invalid when missing
bool SetLastWriteTime(const QString &path, const QDateTime &time);
bool IsReadOnly(const QString &path);          // no write permission
bool SetReadOnly(const QString &path, bool readOnly);
// Gives target the attributes of source (here: the permission bits, so that
// a replaced program file stays executable).
bool CopyAttributes(const QString &source, const QString &target);

// Entries of folder whose names match mask ("*", "?", "[a-c]" and "[!a-c]"
// sets, without regard to case; "*.*" matches every name), in directory order;
// "." and ".." are never listed. A missing folder gives an empty list.
// An empty mask, a set without its "]" or characters invalid in file names
// raise EArgumentException.
QList<TFindEntry> FindFiles(const QString &folder, const QString &mask);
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
