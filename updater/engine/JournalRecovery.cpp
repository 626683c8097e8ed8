#include "updater/engine/JournalRecovery.h"

#include "base/Exception.h"
#include "common/Log.h"
#include "platform/DurableFile.h"
#include "platform/FileSystem.h"
#include "updater/engine/Companions.h"
#include "updater/engine/Journal.h"
#include "updater/engine/UpdaterTransaction.h"

#include <QDir>
#include <QDirIterator>
#include <QSet>

namespace fs = platform::FileSystem;

namespace {

// Staged copies' names of exchanged targets that hold the old file: an
// exchange the rollback could not take back. They are no staged copies to
// remove.
QSet<QString> oldFilesUnderStagedNames(const TJournalContents &journal)
{
    QSet<QString> names;
    for (auto it = journal.Exchanges.cbegin(); it != journal.Exchanges.cend(); ++it)
        if (const quint64 inode = InodeOf(it.key()); inode != 0 && inode != it.value())
            names.insert(QDir::cleanPath(fs::NativePath(it.key())));
    return names;
}

// True when the file is gone afterwards.
bool removeFile(const QString &name)
{
    try {
        DeleteFileForced(name);
    } catch (const Exception &e) {
        LogError(e);
    }
    if (!fs::FileExists(name))
        return true;
    LogDiagnostic(QStringLiteral("Not removed: ") + fs::DisplayPath(name));
    return false;
}

// Companions that no record names: a crash before the records of a run's
// steps were written leaves them (files moved aside, staged copies, one of
// them being written), and a failed run before may have left staged copies.
// Old files come back when nothing has taken their place; staged copies go.
// Answers how many went; notRestored gets the files that could not be put back.
// The companions that were there before the run are not its own, and a
// moved-aside file beside its own file is none of the run's either: a run
// moves the file away.
int takeBackUnrecordedSteps(const QString &programFolder, const TJournalContents &journal, QStringList &notRestored)
{
    const auto cleanSet = [](const QStringList &names) {
        QSet<QString> set;
        for (const QString &name : names)
            set.insert(QDir::cleanPath(fs::NativePath(name)));
        return set;
    };
    const QSet<QString> left = cleanSet(journal.Leftovers);
    QSet<QString> before = cleanSet(journal.Existing);
    before.unite(oldFilesUnderStagedNames(journal));
    QStringList movedAside, staged;
    QDirIterator it(fs::NativePath(programFolder), QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (before.contains(QDir::cleanPath(path)))
            continue;
        if (path.endsWith(fs::MovedAsideSuffix, Qt::CaseInsensitive)) {
            if (!fs::FileExists(TargetOf(path)))
                movedAside << path;
        } else if (path.endsWith(fs::StagedSuffix, Qt::CaseInsensitive))
            staged << path;
    }
    int removed = 0;
    for (const QString &path : std::as_const(staged)) {
        if (removeFile(path)) {
            LogDiagnostic(QStringLiteral("Staged copy removed: ") + fs::DisplayPath(path));
            ++removed;
        }
    }
    // After the staged copies: a folder that the run made where an old file
    // stood then holds nothing of the client's, and the rollback's own
    // restore takes it away for the old file. An old file that an earlier
    // commit left comes back only where nothing stands: the crashed run may
    // have moved its file aside under that name, but a folder in its place
    // is the earlier update's.
    TUpdaterTransaction transaction;
    for (const QString &path : std::as_const(movedAside))
        if (!left.contains(QDir::cleanPath(path)))
            transaction.AddChange(path, actDelete);
    transaction.RollbackChanges();
    notRestored << transaction.NotRestored();
    for (const QString &path : std::as_const(movedAside)) {
        if (left.contains(QDir::cleanPath(path)))
            fs::RenameNoReplace(path, TargetOf(path));
        if (!fs::FileExists(path))
            LogDiagnostic(QStringLiteral("Moved-aside file restored: ") + fs::DisplayPath(TargetOf(path)));
    }
    return removed;
}

// True when every file is back.
bool rollBack(const TJournalContents &journal, const QString &programFolder)
{
    TUpdaterTransaction transaction; // in memory only: this is no new run
    for (const auto &change : journal.Changes)
        transaction.AddChange(change.FileName, change.Action);
    for (const QString &folder : journal.Folders)
        transaction.AddFolder(folder);
    for (auto it = journal.Exchanges.cbegin(); it != journal.Exchanges.cend(); ++it) {
        transaction.AddExchange(it.key(), it.value());
        // Exchanged: the target has the staged copy's inode.
        if (InodeOf(TargetOf(it.key())) == it.value())
            transaction.AddCommitted(TargetOf(it.key()));
    }
    if (journal.Phase != TJournalPhase::Recording) {
        for (const QString &target : journal.Moved)
            transaction.AddCommitted(target);
        // A target in place whose staged copy is gone was moved, whether or
        // not its record reached the disk.
        for (const auto &change : transaction.Changes()) {
            const QString target = TargetOf(change.FileName);
            if (change.Action == actCopy && !fs::FileExists(change.FileName) && fs::FileExists(target))
                transaction.AddCommitted(target);
        }
    }
    transaction.RollbackChanges();
    QStringList notRestored = transaction.NotRestored();

    int staged = 0;
    const QSet<QString> oldFiles = oldFilesUnderStagedNames(journal);
    for (const auto &change : transaction.Changes()) {
        if (change.Action == actCopy && !oldFiles.contains(QDir::cleanPath(fs::NativePath(change.FileName)))
            && fs::FileExists(change.FileName) && removeFile(change.FileName)) {
            LogDiagnostic(QStringLiteral("Staged copy removed: ") + fs::DisplayPath(change.FileName));
            ++staged;
        }
    }
    staged += takeBackUnrecordedSteps(programFolder, journal, notRestored);
    if (!notRestored.isEmpty()) {
        Log(QStringLiteral("Interrupted update of %1 not rolled back: %2 files not restored; the journal stays for the next start")
                .arg(fs::DisplayPath(journal.ProgramFolder))
                .arg(notRestored.size()));
        return false;
    }
    LogDiagnostic(QStringLiteral("Interrupted update of %1 rolled back: %2 journalled changes undone, %3 staged copies removed")
                      .arg(fs::DisplayPath(journal.ProgramFolder))
                      .arg(journal.Changes.size())
                      .arg(staged));
    return true;
}

// The deletion phase goes forward as the commit's own does: an old file
// that stays is a leftover for a later run.
QStringList complete(const TJournalContents &journal)
{
    const auto oldFilesPresent = [&journal] {
        int count = 0;
        for (const auto &change : journal.Changes)
            count += (change.Action == actDelete || journal.Exchanges.contains(change.FileName)) && fs::FileExists(change.FileName);
        return count;
    };
    const int before = oldFilesPresent();
    const QStringList remaining = TUpdaterTransaction::RemoveOldFiles(journal.Changes, journal.Exchanges);
    LogDiagnostic(QStringLiteral("Interrupted update of %1 completed: %2 old files removed")
                      .arg(fs::DisplayPath(journal.ProgramFolder))
                      .arg(before - oldFilesPresent()));
    return remaining;
}

// Old files that a commit could not remove. They come last: a crash in the
// middle of a run leaves its own old files to be restored first.
QStringList removeLeftovers(const TJournalContents &journal)
{
    int removed = 0;
    QStringList remaining;
    for (const QString &leftover : journal.Leftovers) {
        if (!fs::FileExists(leftover))
            continue;
        if (RemoveOldFile(leftover))
            ++removed;
        else
            remaining << leftover;
    }
    if (removed > 0)
        LogDiagnostic(QStringLiteral("Old files left by an earlier update removed: %1").arg(removed));
    return remaining;
}

// Whether the name lies beneath the folder (both as the file system finds them).
bool isInside(const QString &name, const QString &folder)
{
    const QString base = QDir::cleanPath(fs::NativePath(folder)) + QLatin1Char('/');
    return QDir::cleanPath(fs::NativePath(name)).startsWith(base);
}

// The journal's names that recovery may act on: beneath the program folder,
// and each of the kind its record says. The rest is logged and left alone.
TJournalContents withinFolder(TJournalContents journal, const QString &programFolder)
{
    const auto refused = [&programFolder](const QString &name, bool fits) {
        if (fits && isInside(name, programFolder))
            return false;
        LogDiagnostic(QStringLiteral("Journal entry outside the program folder ignored: ") + fs::DisplayPath(name));
        return true;
    };
    journal.Changes.removeIf([&refused](const TUpdaterTransaction::TChange &change) {
        const QLatin1String suffix = change.Action == actCopy ? fs::StagedSuffix : fs::MovedAsideSuffix;
        return refused(change.FileName, change.FileName.endsWith(suffix, Qt::CaseInsensitive));
    });
    journal.Moved.removeIf([&refused](const QString &target) { return refused(target, !IsCompanionNameAnyCase(target)); });
    journal.Folders.removeIf([&refused](const QString &folder) { return refused(folder, true); });
    // An exchange leaves its old file under the staged copy's name.
    journal.Leftovers.removeIf([&refused](const QString &name) { return refused(name, IsCompanionNameAnyCase(name)); });
    journal.Exchanges.removeIf([&refused](const auto &it) { return refused(it.key(), it.key().endsWith(fs::StagedSuffix, Qt::CaseInsensitive)); });
    return journal;
}

// A journal that another folder's run wrote is none of this folder's
// business: it is kept, under another name, for whoever wants to know how
// it came here.
void setAside(const QString &file, const TJournalContents &journal, const QString &programFolder)
{
    LogDiagnostic(QStringLiteral("Update journal of another folder set aside: ") + fs::DisplayPath(file) + QStringLiteral(" (it names ")
                  + fs::DisplayPath(journal.ProgramFolder) + QStringLiteral(", found for ") + fs::DisplayPath(programFolder)
                  + QLatin1Char(')'));
    for (int n = 1; n <= 100; ++n) {
        const QString aside = file + QStringLiteral(".rejected") + (n > 1 ? QString::number(n) : QString());
        if (fs::RenameNoReplace(file, aside))
            return;
        if (!fs::FileExists(aside))
            break;
    }
    const QString reason = fs::LastErrorText();
    LogDiagnostic(QStringLiteral("Journal not set aside, removed: ") + fs::DisplayPath(file) + QStringLiteral(". ") + reason);
    platform::DurableFile::Remove(file);
}

// The journal goes, unless old files are still to be removed: then it is
// written again with just those, for the next run.
void replaceJournal(const QString &file, const QString &programFolder, const QStringList &leftovers)
{
    // What the recovery changed, anywhere in the folder, reaches the disk
    // before the journal that would redo it goes.
    if (!platform::DurableFile::SyncFileSystem(programFolder)) {
        const QString reason = fs::LastErrorText();
        LogDiagnostic(QStringLiteral("Recovered folder not written to the disk, the journal stays: ") + fs::DisplayPath(file)
                      + QStringLiteral(". ") + reason);
        return;
    }
    if (!leftovers.isEmpty()) {
        try {
            std::unique_ptr<TUpdateJournal> kept = TUpdateJournal::Start(programFolder, leftovers);
            kept->Finish();
            kept->Close();
            return;
        } catch (const Exception &) {
            // Logged where it was raised; the old files stay until found.
        }
    }
    if (!platform::DurableFile::Remove(file)) {
        const QString reason = fs::LastErrorText();
        LogDiagnostic(QStringLiteral("Journal not removed: ") + fs::DisplayPath(file) + QStringLiteral(". ") + reason);
    }
}

// Finishes the run by its phase; the old files that stay are added to
// leftovers.
TRecoveryResult finishRun(const TJournalContents &journal, const QString &file, const QString &programFolder,
                          QStringList &leftovers)
{
    if (journal.Phase == TJournalPhase::Done) {
        if (journal.Leftovers.isEmpty())
            LogDiagnostic(QStringLiteral("Journal of a finished update removed: ") + fs::DisplayPath(file));
        return TRecoveryResult::Discarded;
    }
    Log(QStringLiteral("Interrupted update found: ") + fs::DisplayPath(journal.ProgramFolder) + QStringLiteral(" (journal ") + fs::DisplayPath(file)
        + QLatin1Char(')'));
    if (journal.Phase == TJournalPhase::Deletion) {
        leftovers << complete(journal);
        return TRecoveryResult::Completed;
    }
    return rollBack(journal, programFolder) ? TRecoveryResult::RolledBack : TRecoveryResult::NotRestored;
}

} // namespace

QStringList CompanionsBeforeTheRun(const QString &programFolder)
{
    QStringList found;
    QDirIterator it(fs::NativePath(programFolder), QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(fs::StagedSuffix, Qt::CaseInsensitive)
            || (path.endsWith(fs::MovedAsideSuffix, Qt::CaseInsensitive) && !fs::FileExists(TargetOf(path))))
            found << path;
    }
    return found;
}

TRecoveryResult RecoverInterruptedRun(const QString &programFolder)
{
    const fs::THeldFolder held(programFolder); // no step of the recovery leads out through a link

    const QString file = TUpdateJournal::FileFor(programFolder);
    if (!fs::FileExists(file))
        return TRecoveryResult::NothingFound;
    const std::optional<TJournalContents> read = TUpdateJournal::Read(file);
    if (!read) {
        // Its header is written before any step, so no step was taken.
        LogDiagnostic(QStringLiteral("Unreadable update journal removed: ") + fs::DisplayPath(file));
        replaceJournal(file, programFolder, {});
        return TRecoveryResult::Discarded;
    }
    if (TUpdateJournal::FileFor(read->ProgramFolder) != file) {
        setAside(file, *read, programFolder);
        return TRecoveryResult::SetAside;
    }
    const TJournalContents journal = withinFolder(*read, programFolder);
    QStringList leftovers;
    const TRecoveryResult result = finishRun(journal, file, programFolder, leftovers);
    if (result == TRecoveryResult::NotRestored)
        return result; // the journal as it is: its rollback is still to be done
    leftovers << removeLeftovers(journal);
    replaceJournal(file, programFolder, leftovers);
    return result;
}
