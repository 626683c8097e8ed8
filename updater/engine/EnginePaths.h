#pragma once
// Path texts and path lists of the engines, in Windows form ("\" separators).
// These work on the text only, except ResolveProgramName, which looks at the
// program folder, and the run's state folders; the file system maps them to
// native paths.
#include <QString>
#include <QStringList>

// What CombinePath does with characters that no path may hold.
enum class TPathCheck {
    RefuseInvalidChars, // EArgumentException
    AcceptAnyChars,
};

// Joins two path parts: an empty part gives the other one, a rooted second
// part (drive, UNC, extended-length prefix) replaces the first, and "\" is put
// between them unless the first already ends with a separator.
QString CombinePath(const QString &first, const QString &second, TPathCheck check);

// Folder of a file name including its closing separator ("" when none).
QString ExtractFilePath(const QString &fileName);
// The name after the last separator.
QString ExtractFileName(const QString &fileName);

// A name relative to the program folder, as the server writes it ("\bin\x.dll"),
// in the form a person reads in a log line or a status: "bin/x.dll".
QString ShownProgramName(const QString &AName);

// Every "\\" pair becomes "\" in one left-to-right pass (four become two).
QString ReplaceDoubleSeparators(const QString &path);

// True when name is relative and none of its parts is "..": joined to a
// folder, it stays inside that folder. One leading separator is allowed, as
// the server writes names relative to the program folder ("\bin\x.dll").
bool IsNameInsideFolder(const QString &name);

// AName (relative, already judged by IsNameInsideFolder) resolved beneath the
// program folder: "\" separators (no leading or doubled one), spelled as on
// disk as far as it exists, so that the companions built from it belong to
// the file it names. A name that exists only under two or more other
// spellings, or that leads out of the folder through a symbolic link (or
// whose companions do), gives an empty name and the engine's message for the
// refusal in AProblem.
QString ResolveProgramName(const QString &AProgramFolder, const QString &AName, QString &AProblem);

// Splits text by the delimited-text rules: items end at the delimiter and
// also at blanks and control characters; a double-quoted item may hold both,
// with a doubled quote standing for one.
QStringList SplitDelimitedText(const QString &text, QChar delimiter);

// Where the state of the runs on a program folder lives (its journal, its
// partial downloads, its lock and its status file): in
// <state folder>\<ProgramFolderDigest>\. The state folder is
// $UPDATER_STATE_DIR when set (set but empty: none), else
// /var/lib/tarvo-updater when it exists and
// the user is a member of its group, both shared by the group (2770, made by
// the package); else the user's own $XDG_DATA_HOME/ClientUpdater/State (0700).
// In the user's own case the journal and the partial downloads stay where a
// run of the user alone has always kept them.
bool RunStateShared();

// The SHA-1 (hex) of the program folder's native absolute path, the same
// for every spelling that names the folder.
QString ProgramFolderDigest(const QString &AProgramFolder);

// The name of the program folder's state folder (Windows form, closing "\"),
// without a look at the disk.
QString RunStateFolderName(const QString &AProgramFolder);
// The program folder's state folder (as RunStateFolderName), made when
// missing. Empty, with a log line naming the folder, its owner and mode (also
// in AProblem when asked for), when it cannot be made or is not the user's or
// the group's own.
QString RunStateFolder(const QString &AProgramFolder, QString *AProblem = nullptr);

// The folder of the program folder's partial downloads (native, no closing
// separator): Partial in its state folder when the state is shared, else the
// user's $XDG_CACHE_HOME/ClientUpdater/Partial; made when missing. Empty,
// logged, when it cannot be made or is not to be trusted.
QString PartialDownloadFolder(const QString &AProgramFolder);

// The lock file of the program folder in its shared state folder (native);
// empty when the state is the user's own or its folder cannot be used, and
// the program folder itself is locked.
QString RunLockFile(const QString &AProgramFolder);
