#include "updater/engine/UpdaterTransaction.h"

#include "common/Exception.h"
#include "common/Log.h"
#include "common/NError.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"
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
        const QString path = CombinePath(folder, entry.Name, false);
        if (entry.IsDirectory ? !removeStagingFolder(path) : !entry.Name.endsWith(fs::StagedSuffix, Qt::CaseInsensitive) || !fs::DeleteFile(path))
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
        throw EOSError(QStringLiteral("System Error. Code: %1.\n%2").arg(code).arg(fs::LastErrorText()), code);
    }
    return fs::DeleteFile(AFileName);
}

} // namespace

void DeleteFileForced(const QString &AFileName)
{
    deleteForced(AFileName);
}

bool RemoveOldFile(const QString &AMovedAside)
{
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
    GlobalFreeInstance();
    const QString folder = ProgramFolder();
    RecoverInterruptedRun(folder);
    // The recovery keeps a journal only for the old files it could not remove.
    QStringList leftovers;
    if (const auto kept = TUpdateJournal::Read(TUpdateJournal::FileFor(folder)))
        leftovers = kept->Leftovers;
    auto fresh = std::make_unique<TUpdaterTransaction>();
    fresh->FJournal = TUpdateJournal::Start(folder);
    fresh->FLeftovers = leftovers;
    fresh->FJournal->RecordLeftovers(leftovers);
    instance() = std::move(fresh);
}

void TUpdaterTransaction::GlobalFreeInstance()
{
    if (instance() && instance()->FJournal) {
        if (instance()->FLeftovers.isEmpty())
            instance()->FJournal->Remove();
        else
            instance()->FJournal->Close();
    }
    instance().reset();
}

void TUpdaterTransaction::GlobalRun(const std::function<void()> &AApply)
{
    struct TFree {
        ~TFree() { GlobalFreeInstance(); }
    } free;
    GlobalInitInstance();
    try {
        AApply();
        GlobalCommitChanges();
        TallyCommit(*instance());
    } catch (...) {
        GlobalRollbackChanges();
        throw;
    }
}

void TUpdaterTransaction::GlobalAddChange(const QString &AFileName, TActionUpdate AAction)
{
    if (instance())
        instance()->AddChange(AFileName, AAction);
}

void TUpdaterTransaction::GlobalCommitChanges()
{
    currentOrNew().CommitChanges();
}

void TUpdaterTransaction::GlobalRollbackChanges()
{
    currentOrNew().RollbackChanges();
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

void TUpdaterTransaction::CommitChanges()
{
    if (FJournal) {
        QStringList staged;
        for (const auto &[name, action] : FChangesList)
            if (action == actCopy)
                staged << name;
        FJournal->BeginCommit(staged);
    }
    // Every copy comes before any deletion, so the old files are still on
    // disk while a copy can fail.
    for (const auto &[name, action] : FChangesList)
        if (action == actCopy)
            MoveIntoPlace(name);
    if (FJournal) {
        // The folders as named: the sync finds each on disk once.
        QStringList folders;
        for (const auto &entry : FCommitedChanges) {
            const QString folder = ExtractFilePath(entry.first);
            folders << (folder.isEmpty() ? QStringLiteral(".") : folder);
        }
        folders.removeDuplicates();
        FJournal->BeginDeletion(folders);
    }
    RemoveOldFiles();
    if (FJournal)
        FJournal->Finish();
}

void TUpdaterTransaction::RollbackChanges()
{
    if (FJournal)
        FJournal->BeginRollback();
    for (const auto &entry : FCommitedChanges)
        UndoMoveIntoPlace(entry.first);
    for (const auto &[name, action] : FChangesList)
        if (action == actDelete)
            RestoreMovedAside(name);
    if (FJournal)
        FJournal->Finish();
}

void TUpdaterTransaction::MoveIntoPlace(const QString &staged)
{
    const QString target = TargetOf(staged);
    if (FJournal)
        FJournal->RecordMove(target);
    if (!fs::RenameNoReplace(staged, target))
        LogAndRaise(ENError(QStringLiteral("Не удалось скопировать файл: ") + fs::DisplayPath(target), -1));
    FCommitedChanges.try_emplace(FCommitedChanges.end(), target, true); // in order, as AddChange's
}

QStringList TUpdaterTransaction::RemoveOldFiles(const QList<TChange> &AChanges)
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
        } else if (const QString old = MovedAsideName(target);
                   !movedAside.contains(old.toCaseFolded()) && fs::FileExists(old)) {
            // Left beside a file that was missing when this run began.
            if (!RemoveOldFile(old))
                remaining << old;
        }
    }
    return remaining;
}

void TUpdaterTransaction::RemoveOldFiles()
{
    QStringList remaining = RemoveOldFiles(Changes());
    for (const QString &leftover : std::as_const(FLeftovers))
        if (!RemoveOldFile(leftover))
            remaining << leftover;
    FLeftovers = remaining;
    if (FJournal)
        FJournal->RecordLeftovers(remaining);
}

void TUpdaterTransaction::UndoMoveIntoPlace(const QString &target)
{
    const QString movedAside = MovedAsideName(target);
    const bool movedAsideExists = fs::FileExists(movedAside);
    // With its old file deleted (or already back), taking the new one away
    // would leave no file at all.
    const auto journalled = FChangesList.find(movedAside);
    if (!movedAsideExists && journalled != FChangesList.end() && journalled->second == actDelete)
        return;
    // The staged content goes back to its companion, the old file comes back.
    if (fs::FileExists(target))
        fs::RenameNoReplace(target, StagedName(target));
    if (movedAsideExists)
        fs::RenameNoReplace(movedAside, target);
}

void TUpdaterTransaction::RestoreMovedAside(const QString &movedAside)
{
    // Fails harmlessly for files that the first step has already restored.
    const QString target = TargetOf(movedAside);
    if (fs::RenameNoReplace(movedAside, target) || !fs::DirectoryExists(target) || !fs::FileExists(movedAside))
        return;
    if (removeStagingFolder(target) && fs::RenameNoReplace(movedAside, target))
        return;
    Log(QStringLiteral("Old file not restored, a folder stands in its place: ") + fs::DisplayPath(movedAside));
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
