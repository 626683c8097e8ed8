#include "updater/engine/UpdateEngine.h"

#include "common/Conversions.h"
#include "common/Log.h"
#include "common/NError.h"
#include "common/NXMLUtils.h"
#include "common/VarsInit.h"
#include "common/XMLUtils.h"
#include "params/UpdaterParams.h"
#include "platform/FileSystem.h"
#include "platform/FolderAccess.h"
#include "platform/Process.h"
#include "ui/UserInterface.h"
#include "updater/engine/Companions.h"
#include "updater/engine/EnginePaths.h"
#include "updater/engine/UpdaterTransaction.h"

#include <QDeadlineTimer>
#include <QTextStream>
#include <QThread>

#include <algorithm>

namespace fs = platform::FileSystem;

namespace {

// Sleeps in short slices so that windows keep painting and answering.
void waitKeepingUiAlive(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        UI().ProcessMessages();
        QThread::msleep(quint64(std::clamp<qint64>(deadline.remainingTime(), 1, 20)));
    }
}

QString xmlText(const QDomElement &element)
{
    QString text;
    QTextStream stream(&text);
    element.save(stream, -1);
    return text;
}

// Removes what stands under the moved-aside name: an old file of an earlier
// run, or an empty folder. What cannot go is named, with the system's
// reason, as the cause of the failure.
bool clearMovedAsideName(const QString &movedAside, QString &reason)
{
    if (fs::DirectoryExists(movedAside)) {
        if (fs::RemoveDirectory(movedAside))
            return true;
    } else {
        try {
            DeleteFileForced(movedAside);
        } catch (const EOSError &) {
            // The reason is the system's, still current.
        }
        if (!fs::FileExists(movedAside))
            return true;
    }
    reason = fs::DisplayPath(movedAside) + QStringLiteral(": ") + fs::LastErrorText();
    return false;
}

// Renames a file aside. An old file left there by an earlier run is looked
// for only when it is in the way: usually there is none. The reason of a
// failure is taken at once, before other calls can replace it.
bool moveAside(const QString &file, const QString &movedAside, QString &reason)
{
    if (fs::RenameNoReplace(file, movedAside))
        return true;
    reason = fs::LastErrorText();
    if (!fs::FileExists(movedAside) && !fs::DirectoryExists(movedAside))
        return false;
    if (!clearMovedAsideName(movedAside, reason))
        return false;
    if (fs::RenameNoReplace(file, movedAside))
        return true;
    reason = fs::LastErrorText();
    return false;
}

} // namespace

TUpdateEngine::TUpdateEngine(const QString &AExePath)
    : FExePath(IncludeTrailingSeparator(AExePath)), FWait(waitKeepingUiAlive)
{
    FResData = UpdaterParams().GetResData();
    FResDataElement = LoadXMLElement(xmlText(FResData), true);
    FResNames = TUpdaterParams::GetResNames(FResData, true);
}

QString TUpdateEngine::GetExePath()
{
    return IncludeTrailingSeparator(platform::Process::ProgramFolder());
}

QString TUpdateEngine::LookupPath(const QString &Pathes, bool RaiseException)
{
    TBusyCursor busy;
    for (const QString &raw : SplitDelimitedText(Pathes, QLatin1Char(';'))) {
        const QString item = raw.trimmed();
        if (item.isEmpty())
            continue;
        if (fs::DirectoryExists(NormalizePath(item)))
            return item;
    }
    const QString message = QStringLiteral("Ни один путь из списка ") + fs::DisplayPath(Pathes) + QStringLiteral(" не доступен. ");
    if (RaiseException)
        LogAndRaise(ENError(message, -1), TRaiseLog::MessageAlone);
    Log(message);
    return QString();
}

QString TUpdateEngine::UpdaterParameters(bool AInteractive, const QString &AEngineParams)
{
    QStringList parts;
    const QString own = ArgumentList().JoinedArguments();
    if (!own.isEmpty())
        parts << own;
    parts << QStringLiteral("/ROOTPROCESS:") + QString::number(platform::Process::CurrentProcessId());
    if (!AInteractive)
        parts << QStringLiteral("/UPDATEMODE");
    if (!AEngineParams.isEmpty())
        parts << AEngineParams;
    return parts.join(QLatin1Char(' '));
}

void TUpdateEngine::StartUpdater(bool AInteractive, const QString &AEngineParams)
{
    // The updater's program file is the one running now.
    const QString program = GetExePath() + ExtractFileName(platform::Process::ProgramFilePath());
    platform::Process::ShellExecute(program, UpdaterParameters(AInteractive, AEngineParams));
}

QStringList TUpdateEngine::GetResPathes(const QStringList &AResNames) const
{
    QStringList result;
    const QDomElement container = GetChildNode(FResData, QStringLiteral("RESOURCE"));
    for (QDomElement resource = container.firstChildElement(); !resource.isNull();
         resource = resource.nextSiblingElement()) {
        if (resource.tagName() != QStringLiteral("RESOURCE") || !resource.hasAttribute(QStringLiteral("NAME")))
            continue;
        if (!AResNames.contains(resource.attribute(QStringLiteral("NAME")), Qt::CaseInsensitive))
            continue;
        const QDomElement items = GetChildNode(resource, QStringLiteral("ITEM"));
        for (QDomElement item = items.firstChildElement(); !item.isNull(); item = item.nextSiblingElement()) {
            const QString path = item.attribute(QStringLiteral("PATH"));
            if (!path.isEmpty() && !result.contains(path, Qt::CaseInsensitive))
                result << path;
        }
    }
    return result;
}

void TUpdateEngine::BackupFile(const QString &AFileName)
{
    // Every change of a run begins here, a new file's too: its staged copy
    // is written after the look for an old one.
    TUpdaterTransaction::GlobalBeginChange();
    if (!fs::FileExists(AFileName))
        return;
    const QString movedAside = MovedAsideName(AFileName);
    static constexpr int waits[] = {500, 1000, 1500};
    QString reason;
    for (int wait : waits) {
        if (moveAside(AFileName, movedAside, reason)) {
            TUpdaterTransaction::GlobalAddChange(movedAside, actDelete);
            return;
        }
        FWait(wait);
        for (int i = 0; i < 101; ++i)
            UI().ProcessMessages();
    }
    LogAndRaise(ENError(QStringLiteral("Не удалось обновить файл: ") + fs::DisplayPath(ReplaceDoubleSeparators(AFileName))
                            + QStringLiteral(" (%1)").arg(reason),
                        -1),
                TRaiseLog::MessageAlone);
}

void TUpdateEngine::BeginReplacement()
{
    TUpdaterTransaction::GlobalBeginChange();
}

void TUpdateEngine::MakeFolderFor(const QString &ATarget)
{
    // The missing folders, outermost first; the program folder itself is no
    // business of a run's.
    QStringList missing;
    for (QString folder = ExtractFilePath(ATarget).chopped(1); folder.size() > FExePath.size() - 1 && !fs::DirectoryExists(folder);
         folder = ExtractFilePath(folder).chopped(1))
        missing.prepend(folder);
    if (missing.isEmpty())
        return;
    TUpdaterTransaction::GlobalBeginChange();
    // Only the outermost can be a file, and removing it removes the others.
    BackupFile(missing.first()); // nothing when no file is there
    TUpdaterTransaction::GlobalAddFolder(missing.first());
    fs::ForceDirectories(missing.last());
}

void TUpdateEngine::KeepAttributes(const QString &ATarget, const QString &AName)
{
    // In place until the commit exchanges it, or moved aside by a run before.
    const bool inPlace = fs::FileExists(ATarget);
    const QString replaced = inPlace ? ATarget : MovedAsideName(ATarget);
    // A new file of a folder that a group shares is the group's to replace.
    const QString staged = StagedName(ATarget);
    if (inPlace || fs::FileExists(replaced) ? !fs::CopyAttributes(replaced, staged) : !platform::ShareWithFolderGroup(staged))
        LogAndRaise(ENError(QStringLiteral("Не удалось обновить файл: ") + ShownProgramName(AName)
                                + QStringLiteral(" (%1)").arg(fs::LastErrorText()),
                            -1),
                    TRaiseLog::MessageAlone);
}

QString TUpdateEngine::ProgramFileName(const QString &AName) const
{
    // The name is judged as sent: collapsing separators first would turn a
    // share name "\\host\x" into an innocent-looking relative one. One
    // leading "\" is the server's way of writing a relative name.
    const QString judged = AName.startsWith(QLatin1Char('\\')) ? AName.mid(1) : AName;
    if (judged.startsWith(QLatin1Char('\\')) || judged.startsWith(QLatin1Char('/')) || !IsNameInsideFolder(judged))
        LogAndRaise(ENError(QStringLiteral("Имя файла указывает за пределы папки программы: ") + fs::DisplayPath(AName), -1));
    // A companion is the updater's own: copying or deleting one by order would
    // undo the journal's work.
    if (IsCompanionNameAnyCase(AName))
        LogAndRaise(ENError(QStringLiteral("Имя файла зарезервировано программой обновления: ") + ShownProgramName(AName), -1));
    QString problem;
    const QString name = ResolveProgramName(FExePath, AName, problem);
    if (!problem.isEmpty())
        LogAndRaise(ENError(problem, -1));
    return FExePath + name;
}
