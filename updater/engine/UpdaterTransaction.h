#pragma once
// The change journal of one update run. While an engine works, no installed
// file is overwritten: new content is staged as name + ".~new" (journalled
// actCopy) and the old file is moved aside to name + ".~del" (actDelete).
// At the end the journal is committed (staged files move into place, then
// the moved-aside ones are deleted) or rolled back (old files come back;
// staged files stay for a later run, unless the disk is full). A rollback
// that cannot put every old file back leaves the journal for the next start
// to finish.
//
// One program-wide instance, reached through the Global* operations; main
// thread only. Entries are kept sorted without regard to case and a name
// already present is not recorded again, so the steps run in alphabetical
// order, not in recording order.
//
// A file that is replaced stays in place until the commit, which exchanges
// it with its staged copy in one step: the old content is then under the
// staged copy's name until it is deleted. Where the file system cannot
// exchange names, the commit moves the old file aside first, as a deletion
// does.
//
// The program-wide instance also keeps its journal on disk (Journal.h), so
// that a run cut short by a crash is finished at the next start
// (JournalRecovery.h). Instances made directly keep theirs in memory only.
#include "common/NError.h"
#include "updater/engine/QvGenerics.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>

enum TActionUpdate { actCopy = 0, actDelete = 1 };

// A rollback that could not put every file back: the folder is neither old
// nor new, and its journal stays for the next start to finish the rollback.
UPDATER_EXCEPTION(EFolderNotRestored, ENError)

class TUpdateJournal;

class TUpdaterTransaction {
public:
    struct TChange {
        QString FileName;
        TActionUpdate Action;
    };

    TUpdaterTransaction();
    ~TUpdaterTransaction();
    TUpdaterTransaction(const TUpdaterTransaction &) = delete;
    TUpdaterTransaction &operator=(const TUpdaterTransaction &) = delete;

    // Replaces the current instance by a new, empty one. Its journal file is
    // started first; an interrupted run still journalled there is finished
    // before, and the old files that earlier commits left become this run's
    // Leftovers. Raises ENError (logged) when the journal cannot be written,
    // and EFolderNotRestored (logged) when the interrupted run's rollback
    // still cannot be finished.
    static void GlobalInitInstance();
    // Finishes the interrupted run of the folder, if there is one
    // (JournalRecovery.h); raises EFolderNotRestored (logged) when its
    // rollback still cannot put every file back, and its journal stays.
    static void RecoverOrRaise(const QString &AProgramFolder);
    // The run has ended: the instance goes, and its journal file with it
    // unless Leftovers remain for the next run or its rollback left files
    // not restored.
    static void GlobalFreeInstance();
    // Records the change when an instance exists; otherwise does nothing, so
    // file operations outside an update run leave no journal.
    static void GlobalAddChange(const QString &AFileName, TActionUpdate AAction);
    // Called by the engines before each step that changes the program
    // folder; the first call of a run records the companions that were
    // there before it (Journal.h), so that a run that changes nothing never
    // looks for them. Raises ENError (logged) when the journal cannot be
    // written.
    static void GlobalBeginChange();
    // Records a folder that the run is about to make (for its rollback to
    // remove), when an instance exists. Raises ENError (logged) when the
    // journal cannot be written.
    static void GlobalAddFolder(const QString &AFolder);
    // Commit and rollback of the current instance (an empty one is created
    // when there is none).
    static void GlobalCommitChanges();
    static void GlobalRollbackChanges();
    // The removal of the old files that a committed run left for later
    // (TOldFilesRemoval), then the end of its instance as GlobalFreeInstance
    // ends it. Nothing when no run waits for it. Never raises.
    static void GlobalRemoveOldFiles();
    // One whole run: a new instance, AApply's changes, then the commit, or
    // the rollback when anything raises (raised again); the instance goes at
    // the end in every case. A rollback that leaves files not restored raises
    // EFolderNotRestored (logged) instead, naming the first of them and the
    // error that caused it. A rollback after a lack of space also removes
    // the run's staged copies, which would keep the disk full.
    static void GlobalRun(const std::function<void()> &AApply);
    // The current instance, or null.
    static TUpdaterTransaction *Instance();
    // The program folder whose runs the program-wide instance journals on
    // disk; empty (the default) is the running program's folder.
    static void SetProgramFolder(const QString &AProgramFolder);
    static QString ProgramFolder();

    // The program-wide instance's journal writes the record with the next
    // point of no return (Journal.h).
    void AddChange(const QString &AFileName, TActionUpdate AAction);
    // Records a target that an earlier commit had moved into place, for the
    // rollback of an interrupted run.
    void AddCommitted(const QString &ATarget);
    // Records that an earlier commit exchanged the staged copy (whose inode
    // it was) with its target, for the rollback of an interrupted run.
    void AddExchange(const QString &AStaged, quint64 AInode);
    // A folder the run makes; the rollback removes it with the staged copies
    // in it (nothing else: a folder holding anything more stays).
    void AddFolder(const QString &AFolder);
    // A target that is a folder of the old client (a folder that became a
    // file) is moved aside first, journalled like an old file, when all it
    // holds is this run's moved-aside files; else the rename fails.
    // Exchanges every staged copy with its target, or renames it to its target
    // when there is none (never replacing a file), then deletes every old
    // file. A failed rename is logged and raised as
    // ENError "Не удалось скопировать файл: " + target; the targets moved so
    // far stay listed for the rollback. Once every copy is in place the update
    // has happened: the deletion goes forward and never raises. An old file
    // that stays is logged and kept in Leftovers, which the program-wide
    // instance's journal hands on to the next run; stale staged copies beside
    // removed files go, as do the leftovers of earlier runs. Within a
    // TOldFilesRemoval the commit stops once every copy is in place (and the
    // journal says so); GlobalRemoveOldFiles deletes the old files.
    void CommitChanges();
    // Undoes what a commit did, then restores every moved-aside file, then
    // forces the folders it changed to the disk. A step that fails is logged
    // with the file and the system's reason and listed in NotRestored (an
    // old file whose place another file or folder has taken is only logged:
    // no later try could put it back); the
    // rollback runs to its end all the same, and nothing is deleted. The
    // program-wide instance's journal is then kept, with the rollback still
    // to do, for the next start. A target whose old file was journalled but
    // is gone (deleted by the commit, or already restored) keeps its content,
    // so a rollback never leaves a file missing and may run again.
    void RollbackChanges();
    // The files the last rollback could not put back, each with its reason
    // ("file. reason"); empty after a clean rollback.
    QStringList NotRestored() const { return FNotRestored; }

    // The deletion phase of a commit whose copies are all in place, for the
    // changes of a run and its exchanges (staged copy -> its inode): every
    // moved-aside file goes, every old file that an exchange left under a
    // staged copy's name, and any other companion of a changed file (left by
    // an earlier run). Never raises; the old files that stay are answered,
    // and logged.
    static QStringList RemoveOldFiles(const QList<TChange> &AChanges, const QHash<QString, quint64> &AExchanges);

    QList<TChange> Changes() const;       // in processing order
    QStringList CommitedChanges() const;  // in processing order
    // Old files still to be removed: this run's that stayed, and those of
    // earlier runs that no commit has removed yet.
    QStringList Leftovers() const { return FLeftovers; }

private:
    struct TNameLess {
        const TNameCollator *Collator;
        // Two names that differ only in case are two files here: the
        // spelling breaks the tie of the case-insensitive order.
        bool operator()(const QString &a, const QString &b) const
        {
            const int order = Collator->Compare(a, b);
            return order != 0 ? order < 0 : a < b;
        }
    };

    // The steps of a run, one function each; the journal records each step
    // before it takes effect.
    void MoveIntoPlace(const QString &staged);
    void NoteExchanges(const QStringList &staged);
    bool ExchangeIntoPlace(const QString &staged, const QString &target);
    void MoveReplacedFileAside(const QString &target);
    void UndoExchange(const QString &target);
    void RemoveOldFiles();
    void UndoMoveIntoPlace(const QString &target);
    void RestoreMovedAside(const QString &movedAside);
    void NoteNotRestored(const QString &file, const QString &reason);
    void MoveFolderAside(const QString &target);
    void RemoveMadeFolders();
    void RemoveStagedCopies();

    TNameCollator FCollator{false};
    std::map<QString, TActionUpdate, TNameLess> FChangesList;
    std::map<QString, bool, TNameLess> FCommitedChanges;
    QHash<QString, quint64> FExchanges; // staged copy -> its inode, for each target to exchange
    QSet<QString> FNoExchangeFolders;  // whose file system refused the exchange
    bool FRemovalPending = false;       // committed; the old files wait for GlobalRemoveOldFiles
    QStringList FLeftovers;
    QStringList FNotRestored;
    QStringList FMadeFolders; // outermost first
    bool FCompanionsRecorded = false;
    QStringList FRollbackFolders; // folders whose names the rollback changed
    std::unique_ptr<TUpdateJournal> FJournal; // the program-wide instance's file
};

// While one lives, the commit of a run stops once every new file is in
// place: the update has happened, and the journal says so. The old files are
// removed when it goes (GlobalRemoveOldFiles), after the caller has started
// the client again; a run cut short before is finished by the next start,
// which removes them and never rolls back. Main thread only.
class TOldFilesRemoval {
public:
    TOldFilesRemoval();
    ~TOldFilesRemoval();
    TOldFilesRemoval(const TOldFilesRemoval &) = delete;
    TOldFilesRemoval &operator=(const TOldFilesRemoval &) = delete;
};

// The inode of the file the name holds (what tells a staged copy from the
// old file after an exchange); 0 when there is none.
quint64 InodeOf(const QString &AFileName);

// Clears the read-only attribute (raising EOSError when that fails), then
// deletes the file; a failed delete is ignored.
void DeleteFileForced(const QString &AFileName);

// Deletes an old file moved aside by a commit that has passed its point of
// no return (every new file in place): never raises. True when the file is
// gone (or was never there); a file that stays is logged with the reason.
bool RemoveOldFile(const QString &AMovedAside);
