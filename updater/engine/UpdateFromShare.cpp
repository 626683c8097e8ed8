#include "updater/engine/UpdateFromShare.h"

#include "common/Conversions.h"
#include "common/Log.h"
#include "common/NError.h"
#include "platform/FileSystem.h"
#include "platform/FreeMemory.h"
#include "ui/UserInterface.h"
#include "updater/engine/Companions.h"
#include "updater/engine/EnginePaths.h"
#include "updater/engine/FilesList.h"
#include "updater/engine/ShowProgress.h"
#include "updater/engine/UpdaterTransaction.h"

#include <QHash>

#include <vector>

namespace fs = platform::FileSystem;

TUpdateFromShare::TUpdateFromShare(const QString &AUpdatePath, bool AExShare, const QString &AExePath)
    : TUpdateEngine(AExePath), FUpdatePath(NormalizePath(AUpdatePath)), FExShare(AExShare)
{
}

TUpdateFromShare::~TUpdateFromShare() = default;

bool TUpdateFromShare::IsUpdateNeeded()
{
    CompareWithShare(GetResPathes(FResNames), [this](const QString &key, int kind) { MarkUpdate(key, kind); });
    return FIsUpdate;
}

QString TUpdateFromShare::GetEngineParams()
{
    return QStringLiteral("/UPDATESHAREPATH:") + FUpdatePath;
}

void TUpdateFromShare::CompareWithShare(const QStringList &AMasks, const TChangeAction &AAction)
{
    if (FUpdatePath.isEmpty())
        return;
    FIsUpdate = false;
    if (!fs::DirectoryExists(FUpdatePath))
        LogAndRaise(ENError(QStringLiteral("Указанный путь: ") + fs::DisplayPath(FUpdatePath) + QStringLiteral(" не доступен. ")
                                + QStringLiteral("(%1)").arg(fs::LastErrorText()),
                            -1),
                    TRaiseLog::MessageAlone);
    const QString notComplete = QStringLiteral("Папка: ") + fs::DisplayPath(FUpdatePath) + QStringLiteral(" не содержит необходимых файлов.");
    if (!fs::FileExists(CombinePath(FUpdatePath, QStringLiteral("servintf.dll"), TPathCheck::AcceptAnyChars)))
        LogAndRaise(ENError(notComplete + QStringLiteral(" Нет файла servintf.dll."), -1), TRaiseLog::MessageAlone);
    std::unique_ptr<TFilesList> shared;
    // A link on the share brings in nothing from outside it.
    if (!TFilesList::BuildFileList(AMasks, FUpdatePath, shared, TLinkReach::InsideRoot))
        LogAndRaise(ENError(notComplete, -1), TRaiseLog::MessageAlone);
    TFilesList local;
    local.BuildFileList(AMasks, FExePath);

    // Both inventories are sorted by the same comparison: one walk through
    // both, instead of a search of the local one per file of the share. A
    // matched local entry is struck off rather than deleted from the sorted
    // list, which would make the comparison quadratic.
    const TNameCollator &order = local.Collator();
    std::vector<bool> matched(size_t(local.Count()), false);
    QStringList changed;
    int group = 0; // the first local entry not below the share's key
    for (int i = 0; i < shared->Count(); ++i) {
        const QString &key = shared->Strings(i);
        while (group < local.Count() && order.Compare(local.Strings(group), key) < 0)
            ++group;
        // Of the local entries under an equal key, the first not yet matched,
        // or the exact spelling, which is this file's.
        int found = -1;
        for (int j = group; j < local.Count() && order.Compare(local.Strings(j), key) == 0; ++j)
            if (!matched[size_t(j)] && (found < 0 || local.Strings(j) == key))
                found = j;
        if (found < 0) {
            changed << key;
            continue;
        }
        if (!shared->GetData(i)->Equals(local.GetData(found)))
            changed << key;
        matched[size_t(found)] = true;
    }
    QStringList removed;
    for (int i = 0; i < local.Count(); ++i)
        if (!matched[size_t(i)])
            removed << local.Strings(i);

    if (FProgForm)
        FProgForm->SetMax(int(changed.size() + removed.size()));
    for (const QString &key : changed)
        AAction(key, 0);
    for (const QString &key : removed)
        AAction(key, 1);
}

void TUpdateFromShare::MarkUpdate(const QString &, int)
{
    FIsUpdate = true;
}

void TUpdateFromShare::ApplyChange(const QString &key, int kind)
{
    applyChange(key, kind, ProgramFileName(key));
}

void TUpdateFromShare::applyChange(const QString &key, int kind, const QString &target)
{
    const QString status = (kind == 0 ? QStringLiteral("Копируется файл: ") : QStringLiteral("Удаляется файл: ")) + fs::DisplayPath(key);
    if (FProgForm)
        FProgForm->SetStatus(status);
    Log(status);
    if (kind == 0)
        copyFromShare(key, target);
    else
        BackupFile(target);
}

void TUpdateFromShare::CopyFromShare(const QString &key)
{
    copyFromShare(key, ProgramFileName(key));
}

void TUpdateFromShare::copyFromShare(const QString &key, const QString &target)
{
    const QString source = CombinePath(FUpdatePath, key, TPathCheck::AcceptAnyChars);
    const QString staged = StagedName(target);
    // A folder is made once per run; the next files of it need no look.
    const QString folder = ExtractFilePath(target);
    if (!FFolders.contains(folder)) {
        MakeFolderFor(target);
        FFolders.insert(folder);
    }
    BeginReplacement();
    // The staged copy first: it is usually missing, and then the source
    // need not be looked at. One of the same size and time was left by an
    // earlier run that was rolled back.
    if (!TFileInfo::CompareFilesEquals(staged, source, false)) {
        // A new file, not a stale copy truncated: that may be another
        // member's, which this user may replace but not write.
        fs::DeleteFile(staged);
        if (!fs::CopyFile(source, staged, false))
            LogAndRaise(ENError(QStringLiteral("Не удалось обновить файл: ") + fs::DisplayPath(key)
                                    + QStringLiteral(" (%1)").arg(fs::LastErrorText()),
                                -1),
                        TRaiseLog::MessageAlone);
    }
    // The share's bits are no guide: its files need not be executable.
    KeepAttributes(target, key);
    TUpdaterTransaction::GlobalAddChange(staged, actCopy);
}

bool TUpdateFromShare::isKeyTarget(const QString &target, const QString &key) const
{
    return target.size() == FExePath.size() + key.size() && target.startsWith(FExePath) && target.endsWith(key);
}

void TUpdateFromShare::UpdateFiles(const QStringList &AResNames)
{
    const QStringList masks = GetResPathes(AResNames);
    FProgForm = OpenRunProgress();
    FFolders.clear();
    const TRunProgressScope closeForm(FProgForm);
    // From the first change to the rollback, no step leads out through a link.
    const fs::THeldFolder held(FExePath);
    TUpdaterTransaction::GlobalRun([&] {
        QList<QPair<QString, int>> changes;
        CompareWithShare(masks, [&](const QString &key, int kind) { changes.append({key, kind}); });
        // The inventories were listed on several threads, whose pools would
        // keep their pages from the run's own allocations to the end.
        platform::ReturnFreeMemory();
        // Every name is judged before the first file is touched, once: the
        // resolved names serve the run (the layer matches the letter case of
        // folders the run creates on its own). Only the names spelled on disk
        // otherwise than their keys are kept: a million absolute paths held
        // from here to the commit would double the run's memory.
        QHash<qsizetype, QString> spelled;
        for (qsizetype i = 0; i < changes.size(); ++i) {
            QString target = ProgramFileName(changes[i].first);
            if (!isKeyTarget(target, changes[i].first))
                spelled.insert(i, std::move(target));
        }
        for (qsizetype i = 0; i < changes.size(); ++i) {
            const auto found = spelled.constFind(i);
            const QString target = found != spelled.cend() ? *found : FExePath + changes[i].first;
            applyChange(changes[i].first, changes[i].second, target);
        }
        ShowCommitting(FProgForm.get());
    });
}
