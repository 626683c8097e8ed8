#include "updater/engine/UpdaterTransaction.h"

#include "common/Exception.h"
#include "common/Log.h"
#include "common/NError.h"
#include "platform/FileSystem.h"

namespace fs = platform::FileSystem;

namespace {

std::unique_ptr<TUpdaterTransaction> &instance()
{
    static std::unique_ptr<TUpdaterTransaction> current;
    return current;
}

TUpdaterTransaction &currentOrNew()
{
    if (!instance())
        instance() = std::make_unique<TUpdaterTransaction>();
    return *instance();
}

// Both companions (".~new", ".~del") are five characters long.
QString targetOf(const QString &companion)
{
    return companion.left(companion.size() - 5);
}

} // namespace

void DeleteFileForced(const QString &AFileName)
{
    if (!fs::SetReadOnly(AFileName, false)) {
        const int code = fs::LastError();
        throw EOSError(QStringLiteral("System Error. Code: %1.\n%2").arg(code).arg(fs::LastErrorText()), code);
    }
    fs::DeleteFile(AFileName);
}

TUpdaterTransaction::TUpdaterTransaction()
    : FChangesList(TNameLess{&FCollator}), FCommitedChanges(TNameLess{&FCollator})
{
}

void TUpdaterTransaction::GlobalInitInstance()
{
    instance().reset();
    instance() = std::make_unique<TUpdaterTransaction>();
}

void TUpdaterTransaction::GlobalFreeInstance()
{
    instance().reset();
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

void TUpdaterTransaction::AddChange(const QString &AFileName, TActionUpdate AAction)
{
    FChangesList.try_emplace(AFileName, AAction); // a name already present keeps its entry
}

void TUpdaterTransaction::CommitChanges()
{
    // Every copy comes before any deletion, so the old files are still on
    // disk while a copy can fail.
    for (const auto &[name, action] : FChangesList)
        if (action == actCopy)
            MoveIntoPlace(name);
    for (const auto &[name, action] : FChangesList)
        if (action == actDelete)
            RemoveMovedAside(name);
}

void TUpdaterTransaction::RollbackChanges()
{
    for (const auto &entry : FCommitedChanges)
        UndoMoveIntoPlace(entry.first);
    for (const auto &[name, action] : FChangesList)
        if (action == actDelete)
            RestoreMovedAside(name);
}

void TUpdaterTransaction::MoveIntoPlace(const QString &staged)
{
    const QString target = targetOf(staged);
    if (!fs::RenameNoReplace(staged, target)) {
        ENError error(QStringLiteral("Не удалось скопировать файл: ") + target, -1);
        LogError(error);
        throw error;
    }
    FCommitedChanges.try_emplace(target, true);
}

void TUpdaterTransaction::RemoveMovedAside(const QString &movedAside)
{
    DeleteFileForced(movedAside);
}

void TUpdaterTransaction::UndoMoveIntoPlace(const QString &target)
{
    // The staged content goes back to its companion, the old file comes back.
    if (fs::FileExists(target))
        fs::RenameNoReplace(target, target + QStringLiteral(".~new"));
    const QString movedAside = target + QStringLiteral(".~del");
    if (fs::FileExists(movedAside))
        fs::RenameNoReplace(movedAside, target);
}

void TUpdaterTransaction::RestoreMovedAside(const QString &movedAside)
{
    // Fails harmlessly for files that the first step has already restored.
    fs::RenameNoReplace(movedAside, targetOf(movedAside));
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
