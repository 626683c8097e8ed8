#pragma once
// The change journal of a run, kept on disk as well as in memory, so that a
// run cut short by a crash can be finished at the next start
// (JournalRecovery.h). One file per program folder: in the program folder's
// state folder where its group shares one (EnginePaths.h), readable by the
// group; else in the user's application-data folder (AppName\Journal\),
// readable by the user alone. A file at its name that is not the user's (or
// the group's) own regular file is never read.
// It holds the program folder, every recorded change and the phase of the
// commit, one line per record: a tag, a blank and a percent-encoded name.
//
// What reaches the disk when: the records of the changes and of the moves
// into place are gathered in memory (a megabyte at most: more goes out at
// once, unforced) and written, in one write with the
// record that follows them, where the run passes a point of no return: when
// the commit starts (after the staged files themselves) and when the
// deletion of the old files starts (after the renames into place); a
// rollback and the end of the run write what is left. Every write is forced
// to the disk there, as is the start of the run. Before the deletion starts
// and before the end is recorded, every folder that a recorded name lies in
// is forced to the disk too, so that the journal never goes before the
// changes it would have undone or finished. Until the commit starts,
// recovery takes back what it finds in the folder (a file moved aside comes
// back, a staged copy goes), recorded or not, as it must after a power cut
// anyway, except for the companions that were there before the run; in the commit a target in place whose staged copy is gone was
// moved, whether or not its record was written. So a crash between those
// points needs no record of its own, and the steps need no write each.
//
// The companions that were there before the run (an earlier run's staged
// copies, old files that lost their own) are recorded at its start, before
// its first step: recovery leaves them alone.
//
// A target that the commit exchanges with its staged copy is recorded with
// the staged copy's inode, with the records that the start of the commit
// writes: the target has that inode once the exchange has taken place, and
// its old content is under the staged copy's name until the deletion.
// Inodes stay what they are across a crash, a power cut and a new mount.
//
// Old files that a finished commit could not delete are listed as leftovers;
// such a journal stays after its run, and the next run removes them.
#include "updater/engine/UpdaterTransaction.h"

#include "platform/DurableFile.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

enum class TJournalPhase {
    Recording, // changes are being recorded; nothing is in place yet
    Commit,    // staged files are moving into place
    Deletion,  // every staged file is in place; old files are being deleted
    Rollback,  // the old files are coming back
    Done,      // the commit or the rollback ran to its end
};

struct TJournalContents {
    QString ProgramFolder;
    QList<TUpdaterTransaction::TChange> Changes; // in recording order
    QStringList Moved;                           // targets announced by the commit
    QStringList Leftovers;                       // old files a commit left, each once
    QStringList Existing;                        // companions there before the run, not its own
    QStringList Folders;                         // folders the run made, outermost first
    QHash<QString, quint64> Exchanges;           // staged copy -> its inode, for each target the commit exchanges
    TJournalPhase Phase = TJournalPhase::Recording;
};

class TUpdateJournal {
public:
    // The folder of the journals (Windows form, closing "\"); created when
    // missing.
    static QString Folder();
    // The journal of a program folder; the same for every spelling of the
    // folder that names it.
    static QString FileFor(const QString &AProgramFolder);

    // Starts the journal of a new run with the old files that earlier
    // commits left, replacing an older file in one step (a crash leaves
    // that one or the new one; the new one is a new file, never one that a
    // link at the name leads to). Raises ENError "Не удалось записать журнал
    // обновления: " + file (logged), also when its folder, or the updater's
    // folder above it, is not the user's (or the group's) own.
    static std::unique_ptr<TUpdateJournal> Start(const QString &AProgramFolder, const QStringList &ALeftovers = {});
    // What a journal file holds, up to its last complete record; nothing when
    // the file is missing or no journal.
    static std::optional<TJournalContents> Read(const QString &AFileName);

    // The recording and the commit raise ENError (logged) when the journal
    // cannot be written; the run must then not go on.
    void RecordChange(const QString &AFileName, TActionUpdate AAction);
    // Forces the staged files, their folders and the journal to the disk,
    // then records the start of the commit.
    void BeginCommit(const QStringList &AStagedFiles);
    void RecordMove(const QString &ATarget);
    // The staged copy that the commit exchanges with its target, and its
    // inode; written with the start of the commit.
    void RecordExchange(const QString &AStaged, quint64 AInode);
    // A change written at once, with the records before it, and forced to
    // the disk: for a step that no look at the folder could retrace.
    void RecordChangeNow(const QString &AFileName, TActionUpdate AAction);
    // A folder the run is about to make, written at once (with the records
    // before it) and forced to the disk: recovery removes it even when the
    // run is cut short before its commit, which no look at the folder could
    // tell from an earlier one.
    void RecordFolder(const QString &AFolder);
    // Forces the renames in the folders of the recorded names to the disk,
    // then records the start of the deletion.
    void BeginDeletion();
    // A rollback and the end of a run never fail for want of the journal: a
    // failure is logged and they go on.
    void BeginRollback();
    void RecordLeftovers(const QStringList &AMovedAside);
    // The companions that were in the folder before the run's first step
    // and that recovery must leave alone: staged copies, and moved-aside
    // files with no file of their own. Forced to the disk; raises ENError
    // (logged) when it cannot be written.
    void RecordExisting(const QStringList &ACompanions);
    // Forces the folders of the recorded names to the disk, then records the
    // end. When they cannot be forced, no end is recorded (logged).
    void Finish();
    // The run has ended: the file goes. A failure is logged. A journal whose
    // folders Finish could not force to the disk stays, for the next start
    // to finish the run.
    void Remove();
    // The run has ended and its leftovers are still to be removed: the file
    // stays for the next run.
    void Close();

    const QString &FileName() const { return FFileName; }

private:
    explicit TUpdateJournal(const QString &AFileName) : FFileName(AFileName) {}
    void append(const QByteArray &record, bool sync);
    bool appendPending(const QByteArray &record, bool sync);
    void writeOutFullPending();
    void noteFolder(const QString &AFileName);

    QString FFileName;
    platform::TDurableFile FFile;
    QByteArray FPending; // records of changes and moves not written yet
    QStringList FFolders; // of the recorded names, each once
    bool FFinished = false;
};
