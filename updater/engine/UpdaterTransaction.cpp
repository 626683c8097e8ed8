#include "updater/engine/UpdaterTransaction.h"

#include "base/Exception.h"
#include "common/Log.h"
#include "common/NError.h"
#include "platform/AbortRequest.h"
#include "platform/DurableFile.h"
#include "platform/FileSystem.h"
#include "platform/FolderAccess.h"
#include "platform/Process.h"
#include "platform/SpaceError.h"
#include "server/NMainThread.h"
#include "updater/engine/Companions.h"
#include "updater/engine/EnginePaths.h"
#include "updater/engine/Journal.h"
#include "updater/engine/JournalRecovery.h"
#include "updater/engine/RunTally.h"

#include <QSet>

#include <utility>

namespace fs = platform::FileSystem;

namespace {

// The program-wide instance; main thread only.
std::unique_ptr<TUpdaterTransaction> &instance()
{
    Q_ASSERT(TNMainThreadQueue::InMainThread());
    static std::unique_ptr<TUpdaterTransaction> current;
    return current;
}

// How many TOldFilesRemoval live; main thread only.
int &removalScopes()
{
    Q_ASSERT(TNMainThreadQueue::InMainThread());
    static int scopes = 0;
    return scopes;
}

QString &programFolderSetting()
{
    Q_ASSERT(TNMainThreadQueue::InMainThread());
    static QString folder;
    return folder;
}

// A staged copy is only ever content that can be fetched again.
void removeStaleCopy(const QString &staged)
{
    if (!fs::FileExists(staged))
        return;
    try {
        DeleteFileForced(staged);
    } catch (const Exception &e) {
        LogError(e);
    }
    if (!fs::FileExists(staged))
        LogDiagnostic(QStringLiteral("Staged copy removed: ") + fs::DisplayPath(staged));
}

// A folder that a run made where an old file stood (a file that became a
// folder) holds nothing of the client's but the run's staged copies: they
// and the folder go, so that the old file can come back. Anything else in
// it keeps the folder, and the old file stays moved aside.
bool removeStagingFolder(const QString &folder)
{
    for (const platform::TFindEntry &entry : fs::FindFiles(folder, QStringLiteral("*"))) {
        const QString path = CombinePath(folder, entry.Name, TPathCheck::AcceptAnyChars);
        if (entry.IsDirectory ? !removeStagingFolder(path) : !entry.Name.endsWith(fs::StagedSuffix, Qt::CaseInsensitive) || !fs::DeleteFile(path))
            return false;
    }
    return fs::RemoveDirectory(folder);
}

// The text of the error that a run's rollback answers.
QString errorText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ENError &e) {
        return e.Msg();
    } catch (const Exception &e) {
        return e.Message();
    } catch (const std::exception &e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QString();
    }
}

[[noreturn]] void raiseNotRestored(const QStringList &notRestored, const QString &cause)
{
    QString message = QStringLiteral("Откат обновления не завершён, не восстановлен файл: ") + notRestored.first();
    if (notRestored.size() > 1)
        message += QStringLiteral(" (и ещё файлов: %1)").arg(notRestored.size() - 1);
    message += QStringLiteral(". Следующий запуск программы обновления завершит откат.");
    if (!cause.isEmpty())
        message += QStringLiteral(" Текст ошибки: ") + cause;
    LogAndRaise(EFolderNotRestored(message, -1));
}

// The folder of a name, as the durable-file layer takes it.
QString folderOf(const QString &name)
{
    const QString folder = ExtractFilePath(name);
    return folder.isEmpty() ? QStringLiteral(".") : folder;
}

// A moved-aside name may hold a file or, for a folder that became a file,
// a folder.
bool companionExists(const QString &name)
{
    return fs::FileExists(name) || fs::DirectoryExists(name);
}

// The first file in folder (at any depth) that is not one of the run's
// moved-aside files; empty when there is none.
QString foreignFileIn(const QString &folder, const std::function<bool(const QString &)> &ownOldFile)
{
    for (const platform::TFindEntry &entry : fs::FindFiles(folder, QStringLiteral("*"))) {
        const QString path = CombinePath(folder, entry.Name, TPathCheck::AcceptAnyChars);
        if (entry.IsDirectory) {
            if (const QString found = foreignFileIn(path, ownOldFile); !found.isEmpty())
                return found;
        } else if (!ownOldFile(path))
            return path;
    }
    return QString();
}

// A moved-aside folder, with the old files in it.
bool removeFolderTree(const QString &folder)
{
    for (const platform::TFindEntry &entry : fs::FindFiles(folder, QStringLiteral("*"))) {
        const QString path = CombinePath(folder, entry.Name, TPathCheck::AcceptAnyChars);
        if (entry.IsDirectory ? !removeFolderTree(path) : !RemoveOldFile(path))
            return false;
    }
    return fs::RemoveDirectory(folder);
}

TUpdaterTransaction &currentOrNew()
{
    if (!instance())
        instance() = std::make_unique<TUpdaterTransaction>();
    return *instance();
}

} // namespace

namespace {

// DeleteFileForced, answering whether the delete itself succeeded.
bool deleteForced(const QString &AFileName)
{
    if (!fs::SetReadOnly(AFileName, false)) {
        const int code = fs::LastError();
        const QString reason = fs::LastErrorText();
        // Another member's file, whose mode this user may not change, still
        // goes where the folder lets it.
        if (platform::OnlyTheOwnerMayChangeMode(code) && fs::DeleteFile(AFileName))
            return true;
        throw EOSError(QStringLiteral("System Error. Code: %1.\n%2").arg(code).arg(reason), code);
    }
    return fs::DeleteFile(AFileName);
}

} // namespace

quint64 InodeOf(const QString &AFileName)
{
    platform::TFileStamp stamp;
    return platform::ReadFileStampByName(AFileName, stamp) ? stamp.Inode : 0;
}

void DeleteFileForced(const QString &AFileName)
{
    deleteForced(AFileName);
}

bool RemoveOldFile(const QString &AMovedAside)
{
    if (fs::DirectoryExists(AMovedAside)) {
        if (removeFolderTree(AMovedAside))
            return true;
        Log(QStringLiteral("Old folder not removed, a later run removes it: ") + fs::DisplayPath(AMovedAside) + QStringLiteral(". ")
            + fs::LastErrorText());
        return false;
    }
    QString reason;
    try {
        if (deleteForced(AMovedAside))
            return true; // no need to look again
    } catch (const Exception &e) {
        reason = e.Message();
    }
    if (!fs::FileExists(AMovedAside))
        return true;
    if (reason.isEmpty())
        reason = fs::LastErrorText();
    Log(QStringLiteral("Old file not removed, a later run removes it: ") + fs::DisplayPath(AMovedAside) + QStringLiteral(". ") + reason);
    return false;
}

TUpdaterTransaction::TUpdaterTransaction()
    : FChangesList(TNameLess{&FCollator}), FCommitedChanges(TNameLess{&FCollator})
{
}

// The journal file outlives an instance that is destroyed without
// GlobalFreeInstance: that run did not end, and the next start finishes it.
TUpdaterTransaction::~TUpdaterTransaction() = default;

void TUpdaterTransaction::GlobalInitInstance()
{
    GlobalRemoveOldFiles();
    GlobalFreeInstance();
    const QString folder = ProgramFolder();
    // Its journal must not be replaced by this run's: the old files it
    // still has to put back would be lost.
    RecoverOrRaise(folder);
    // The recovery keeps a journal only for the old files it could not remove.
    QStringList leftovers;
    if (const auto kept = TUpdateJournal::Read(TUpdateJournal::FileFor(folder)))
        leftovers = kept->Leftovers;
    auto fresh = std::make_unique<TUpdaterTransaction>();
    fresh->FJournal = TUpdateJournal::Start(folder, leftovers);
    fresh->FLeftovers = leftovers;
    instance() = std::move(fresh);
}

void TUpdaterTransaction::RecoverOrRaise(const QString &AProgramFolder)
{
    if (RecoverInterruptedRun(AProgramFolder) == TRecoveryResult::NotRestored)
        LogAndRaise(EFolderNotRestored(QStringLiteral("Откат прерванного обновления не завершён, файлы программы не восстановлены: ")
                                           + fs::DisplayPath(AProgramFolder)
                                           + QStringLiteral(". Следующий запуск программы обновления завершит откат."),
                                       -1));
}

void TUpdaterTransaction::GlobalFreeInstance()
{
    if (instance() && instance()->FJournal) {
        if (instance()->FLeftovers.isEmpty() && instance()->FNotRestored.isEmpty())
            instance()->FJournal->Remove();
        else
            instance()->FJournal->Close();
    }
    instance().reset();
}

void TUpdaterTransaction::GlobalRun(const std::function<void()> &AApply)
{
    struct TFree {
        ~TFree()
        {
            if (!instance() || !instance()->FRemovalPending)
                GlobalFreeInstance();
        }
    } free;
    GlobalInitInstance();
    try {
        AApply();
        GlobalCommitChanges();
        if (!instance()->FRemovalPending)
            TallyCommit(*instance());
    } catch (...) {
        const QString cause = errorText(std::current_exception());
        GlobalRollbackChanges();
        if (const QStringList notRestored = instance()->NotRestored(); !notRestored.isEmpty())
            raiseNotRestored(notRestored, cause);
        // Staged copies are kept for the next run, but not when they are
        // what fills the disk.
        if (platform::IsLackOfSpaceText(cause))
            instance()->RemoveStagedCopies();
        throw;
    }
}

void TUpdaterTransaction::GlobalAddChange(const QString &AFileName, TActionUpdate AAction)
{
    if (instance())
        instance()->AddChange(AFileName, AAction);
}

void TUpdaterTransaction::GlobalBeginChange()
{
    TUpdaterTransaction *current = instance().get();
    if (!current || !current->FJournal || current->FCompanionsRecorded)
        return;
    current->FJournal->RecordExisting(CompanionsBeforeTheRun(ProgramFolder()));
    current->FCompanionsRecorded = true;
}

void TUpdaterTransaction::GlobalAddFolder(const QString &AFolder)
{
    if (instance())
        instance()->AddFolder(AFolder);
}

void TUpdaterTransaction::GlobalCommitChanges()
{
    currentOrNew().CommitChanges();
}

void TUpdaterTransaction::GlobalRollbackChanges()
{
    currentOrNew().RollbackChanges();
}

void TUpdaterTransaction::GlobalRemoveOldFiles()
{
    TUpdaterTransaction *current = instance().get();
    if (!current || !current->FRemovalPending)
        return;
    current->FRemovalPending = false;
    {
        const platform::TWatchdogHold hold; // as the commit it ends
        current->RemoveOldFiles();
        if (current->FJournal)
            current->FJournal->Finish();
    }
    LogDiagnostic(QStringLiteral("Old files of the update removed, %1 left for a later run").arg(current->FLeftovers.size()));
    TallyCommit(*current);
    GlobalFreeInstance();
}

TOldFilesRemoval::TOldFilesRemoval()
{
    ++removalScopes();
}

TOldFilesRemoval::~TOldFilesRemoval()
{
    --removalScopes();
    TUpdaterTransaction::GlobalRemoveOldFiles();
}

TUpdaterTransaction *TUpdaterTransaction::Instance()
{
    return instance().get();
}

void TUpdaterTransaction::SetProgramFolder(const QString &AProgramFolder)
{
    programFolderSetting() = AProgramFolder;
}

QString TUpdaterTransaction::ProgramFolder()
{
    const QString &folder = programFolderSetting();
    return folder.isEmpty() ? platform::Process::ProgramFolder() : folder;
}

void TUpdaterTransaction::AddChange(const QString &AFileName, TActionUpdate AAction)
{
    // A name already present keeps its entry. An old file left by an earlier
    // commit that is moved aside again belongs to this run now.
    // The engines record in the order of their inventory, which is this
    // order: the end is the place to try first, one comparison instead of a
    // search through the whole list.
    const size_t before = FChangesList.size();
    FChangesList.try_emplace(FChangesList.end(), AFileName, AAction);
    if (FChangesList.size() == before)
        return;
    FLeftovers.removeIf([this, &AFileName](const QString &left) { return FCollator.Compare(left, AFileName) == 0; });
    if (FJournal)
        FJournal->RecordChange(AFileName, AAction);
}

void TUpdaterTransaction::AddCommitted(const QString &ATarget)
{
    FCommitedChanges.try_emplace(ATarget, true);
}

void TUpdaterTransaction::AddExchange(const QString &AStaged, quint64 AInode)
{
    FExchanges.insert(AStaged, AInode);
}

void TUpdaterTransaction::AddFolder(const QString &AFolder)
{
    if (FMadeFolders.contains(AFolder))
        return;
    FMadeFolders << AFolder;
    if (FJournal)
        FJournal->RecordFolder(AFolder);
}

void TUpdaterTransaction::CommitChanges()
{
    // A shutdown signal waits for the whole commit, on slow storage too.
    const platform::TWatchdogHold hold;
    QStringList staged;
    for (const auto &[name, action] : FChangesList)
        if (action == actCopy)
            staged << name;
    NoteExchanges(staged);
    if (FJournal)
        FJournal->BeginCommit(staged);
    // Every copy comes before any deletion, so the old files are still on
    // disk while a copy can fail.
    for (const QString &name : std::as_const(staged))
        MoveIntoPlace(name);
    if (FJournal)
        FJournal->BeginDeletion();
    // The update has happened: the old files can wait for the client.
    if (removalScopes() > 0 && this == instance().get()) {
        FRemovalPending = true;
        return;
    }
    RemoveOldFiles();
    if (FJournal)
        FJournal->Finish();
}

void TUpdaterTransaction::RollbackChanges()
{
    const platform::TWatchdogHold hold;
    FNotRestored.clear();
    FRollbackFolders.clear();
    if (FJournal)
        FJournal->BeginRollback();
    for (const auto &entry : FCommitedChanges)
        UndoMoveIntoPlace(entry.first);
    // Before the old files: one may have stood where a folder was made.
    RemoveMadeFolders();
    for (const auto &[name, action] : FChangesList)
        if (action == actDelete)
            RestoreMovedAside(name);
    // The restored names must be on the disk before the journal that would
    // restore them again goes.
    FRollbackFolders.removeDuplicates();
    if (!platform::DurableFile::SyncPaths(FRollbackFolders))
        NoteNotRestored(FRollbackFolders.join(QStringLiteral(", ")), fs::LastErrorText());
    // Without its end on record the journal makes the next start finish the
    // rollback.
    if (FJournal && FNotRestored.isEmpty())
        FJournal->Finish();
}

void TUpdaterTransaction::NoteNotRestored(const QString &file, const QString &reason)
{
    Log(QStringLiteral("Not restored by the rollback, the next start tries again: ") + fs::DisplayPath(file) + QStringLiteral(". ")
        + reason);
    FNotRestored << fs::DisplayPath(file) + QStringLiteral(" (") + reason + QLatin1Char(')');
}

void TUpdaterTransaction::RemoveMadeFolders()
{
    for (const QString &folder : std::as_const(FMadeFolders)) {
        if (!fs::DirectoryExists(folder))
            continue; // inside one removed before, or never made
        FRollbackFolders << folderOf(folder);
        if (!removeStagingFolder(folder))
            LogDiagnostic(QStringLiteral("Folder made by the run kept, it holds other files: ") + fs::DisplayPath(folder));
    }
}

void TUpdaterTransaction::MoveFolderAside(const QString &target)
{
    const QString foreign = foreignFileIn(target, [this](const QString &path) {
        const auto found = FChangesList.find(path);
        return found != FChangesList.end() && found->second == actDelete;
    });
    const QString movedAside = MovedAsideName(target);
    if (!foreign.isEmpty())
        LogAndRaise(ENError(QStringLiteral("Не удалось скопировать файл: ") + fs::DisplayPath(target)
                                + QStringLiteral(" (в папке с этим именем остаётся файл ") + fs::DisplayPath(foreign) + QLatin1Char(')'),
                            -1));
    // On the disk before the folder moves: nothing else would tell a
    // recovery where it went.
    if (FChangesList.try_emplace(movedAside, actDelete).second && FJournal)
        FJournal->RecordChangeNow(movedAside, actDelete);
    if (!fs::RenameNoReplace(target, movedAside))
        LogAndRaise(ENError(QStringLiteral("Не удалось скопировать файл: ") + fs::DisplayPath(target) + QStringLiteral(" (")
                                + fs::DisplayPath(movedAside) + QStringLiteral(": ") + fs::LastErrorText() + QLatin1Char(')'),
                            -1));
}

void TUpdaterTransaction::RemoveStagedCopies()
{
    for (const auto &[name, action] : FChangesList)
        if (action == actCopy)
            removeStaleCopy(name);
}

void TUpdaterTransaction::NoteExchanges(const QStringList &staged)
{
    // The staged copy's inode tells a recovery whether the exchange took
    // place: it is the target's then. Written before the commit starts, with
    // the staged files on the disk.
    for (const QString &name : staged) {
        if (!fs::FileExists(TargetOf(name)))
            continue; // a new name: renamed into place
        if (const quint64 inode = InodeOf(name)) {
            FExchanges.insert(name, inode);
            if (FJournal)
                FJournal->RecordExchange(name, inode);
        }
    }
}

bool TUpdaterTransaction::ExchangeIntoPlace(const QString &staged, const QString &target)
{
    const QString folder = folderOf(target);
    if (!FNoExchangeFolders.contains(folder)) {
        if (FJournal)
            FJournal->RecordMove(target);
        switch (fs::ExchangeNames(staged, target)) {
        case fs::TExchangeResult::Exchanged:
            return true;
        case fs::TExchangeResult::Failed:
            LogAndRaise(ENError(QStringLiteral("Не удалось скопировать файл: ") + fs::DisplayPath(target), -1));
        case fs::TExchangeResult::NotSupported:
            LogDiagnostic(QStringLiteral("Names cannot be exchanged in ") + fs::DisplayPath(folder) + QStringLiteral(" (")
                          + fs::LastErrorText() + QStringLiteral("): its old files are moved aside first"));
            FNoExchangeFolders.insert(folder);
        }
    }
    MoveReplacedFileAside(target);
    return false;
}

void TUpdaterTransaction::MoveReplacedFileAside(const QString &target)
{
    const QString movedAside = MovedAsideName(target);
    // One left by an earlier run: the end of this one would remove it.
    if (companionExists(movedAside))
        RemoveOldFile(movedAside);
    if (!fs::RenameNoReplace(target, movedAside))
        LogAndRaise(ENError(QStringLiteral("Не удалось скопировать файл: ") + fs::DisplayPath(target) + QStringLiteral(" (")
                                + fs::DisplayPath(movedAside) + QStringLiteral(": ") + fs::LastErrorText() + QLatin1Char(')'),
                            -1));
    // Recorded with the moves: a recovery finds a moved-aside file beside a
    // missing one, or beside the staged copy's inode, by itself.
    AddChange(movedAside, actDelete);
}

void TUpdaterTransaction::MoveIntoPlace(const QString &staged)
{
    const QString target = TargetOf(staged);
    if (FExchanges.contains(staged) && ExchangeIntoPlace(staged, target)) {
        FCommitedChanges.try_emplace(FCommitedChanges.end(), target, true);
        return;
    }
    if (fs::DirectoryExists(target))
        MoveFolderAside(target);
    if (FJournal)
        FJournal->RecordMove(target);
    if (!fs::RenameNoReplace(staged, target))
        LogAndRaise(ENError(QStringLiteral("Не удалось скопировать файл: ") + fs::DisplayPath(target), -1));
    FCommitedChanges.try_emplace(FCommitedChanges.end(), target, true); // in order, as AddChange's
}

QStringList TUpdaterTransaction::RemoveOldFiles(const QList<TChange> &AChanges, const QHash<QString, quint64> &AExchanges)
{
    QSet<QString> movedAside;
    QSet<QString> moved; // staged copies journalled, each in place by now
    for (const TChange &change : AChanges)
        if (change.Action == actDelete)
            movedAside.insert(change.FileName.toCaseFolded());
        else
            moved.insert(change.FileName);
    QStringList remaining;
    for (const TChange &change : AChanges) {
        const QString target = TargetOf(change.FileName);
        if (change.Action == actDelete) {
            if (!RemoveOldFile(change.FileName))
                remaining << change.FileName;
            // Every journalled staged copy has moved into place by now; one
            // that is still there was left by an earlier run.
            if (const QString staged = StagedName(target); !moved.contains(staged))
                removeStaleCopy(staged);
            continue;
        }
        // The exchange left the old file under the staged copy's name: it
        // goes once the staged copy's inode is the target's.
        if (const auto exchange = AExchanges.constFind(change.FileName);
            exchange != AExchanges.cend() && fs::FileExists(change.FileName) && InodeOf(target) == exchange.value()) {
            if (!RemoveOldFile(change.FileName))
                remaining << change.FileName;
        }
        if (const QString old = MovedAsideName(target); !movedAside.contains(old.toCaseFolded()) && fs::FileExists(old)) {
            // Left beside a file that was missing when this run began.
            if (!RemoveOldFile(old))
                remaining << old;
        }
    }
    return remaining;
}

void TUpdaterTransaction::RemoveOldFiles()
{
    QStringList remaining = RemoveOldFiles(Changes(), FExchanges);
    for (const QString &leftover : std::as_const(FLeftovers))
        if (!RemoveOldFile(leftover))
            remaining << leftover;
    FLeftovers = remaining;
    if (FJournal)
        FJournal->RecordLeftovers(remaining);
}

void TUpdaterTransaction::UndoExchange(const QString &target)
{
    const QString staged = StagedName(target);
    if (InodeOf(target) != FExchanges.value(staged))
        return; // never moved: the old file is in place (or moved aside, and restored next)
    FRollbackFolders << folderOf(target);
    if (fs::FileExists(staged)) {
        // The old file is under the staged copy's name: one more exchange.
        if (fs::ExchangeNames(target, staged) != fs::TExchangeResult::Exchanged)
            NoteNotRestored(target, fs::LastErrorText());
        return;
    }
    // Moved into place after its old file was moved aside (no exchange on
    // that file system), whether or not that move is on record; with the old
    // file gone, the new one stays.
    const QString movedAside = MovedAsideName(target);
    if (!companionExists(movedAside))
        return;
    if (!fs::RenameNoReplace(target, staged))
        NoteNotRestored(target, fs::LastErrorText());
    else if (!fs::RenameNoReplace(movedAside, target))
        NoteNotRestored(movedAside, fs::LastErrorText());
}

void TUpdaterTransaction::UndoMoveIntoPlace(const QString &target)
{
    if (FExchanges.contains(StagedName(target))) {
        UndoExchange(target);
        return;
    }
    const QString movedAside = MovedAsideName(target);
    // Only an old file that this run moved aside comes back: one that an
    // earlier run left beside a file that was missing is not this one's.
    const auto journalled = FChangesList.find(movedAside);
    const bool ownOldFile = journalled != FChangesList.end() && journalled->second == actDelete;
    const bool movedAsideExists = ownOldFile && companionExists(movedAside);
    // With its old file deleted (or already back), taking the new one away
    // would leave no file at all.
    if (ownOldFile && !movedAsideExists)
        return;
    // A target beside its staged copy was never moved: a commit that failed
    // on it, recorded before the rename.
    const QString staged = StagedName(target);
    if (fs::FileExists(target) && fs::FileExists(staged))
        return;
    // The staged content goes back to its companion, the old file comes back.
    FRollbackFolders << folderOf(target);
    if (fs::FileExists(target) && !fs::RenameNoReplace(target, staged)) {
        NoteNotRestored(target, fs::LastErrorText());
        return;
    }
    if (movedAsideExists && !fs::RenameNoReplace(movedAside, target))
        NoteNotRestored(movedAside, fs::LastErrorText());
}

void TUpdaterTransaction::RestoreMovedAside(const QString &movedAside)
{
    // Gone: restored by the first step already.
    if (!companionExists(movedAside))
        return;
    const QString target = TargetOf(movedAside);
    FRollbackFolders << folderOf(target);
    if (fs::RenameNoReplace(movedAside, target))
        return;
    const QString reason = fs::LastErrorText();
    if (fs::DirectoryExists(target) && removeStagingFolder(target) && fs::RenameNoReplace(movedAside, target))
        return;
    // The run's own folder, which it could not remove yet: a later try can.
    if (FMadeFolders.contains(target) && fs::DirectoryExists(target)) {
        NoteNotRestored(movedAside, reason);
        return;
    }
    // Something that is not the run's stands in its place: no later try
    // could do better, and the client has a file of that name.
    if (companionExists(target)) {
        Log(QStringLiteral("Old file not restored, something else stands in its place: ") + fs::DisplayPath(movedAside));
        return;
    }
    NoteNotRestored(movedAside, reason);
}

QList<TUpdaterTransaction::TChange> TUpdaterTransaction::Changes() const
{
    QList<TChange> result;
    result.reserve(qsizetype(FChangesList.size()));
    for (const auto &[name, action] : FChangesList)
        result.append(TChange{name, action});
    return result;
}

QStringList TUpdaterTransaction::CommitedChanges() const
{
    QStringList result;
    result.reserve(qsizetype(FCommitedChanges.size()));
    for (const auto &entry : FCommitedChanges)
        result.append(entry.first);
    return result;
}
