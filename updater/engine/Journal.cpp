#include "updater/engine/Journal.h"

#include "common/Log.h"
#include "common/NError.h"
#include "common/VarsInit.h"
#include "platform/AppData.h"
#include "platform/FileSystem.h"
#include "platform/PrivateFolder.h"
#include "updater/engine/EnginePaths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace fs = platform::FileSystem;

namespace {

const QByteArray Header = "CLIENTUPDATER-JOURNAL 1";
const QByteArray CopyTag = "C";
const QByteArray DeleteTag = "D";
const QByteArray CommitTag = "COMMIT";
const QByteArray MoveTag = "MOVE";
const QByteArray DeletionTag = "DELETE";
const QByteArray RollbackTag = "ROLLBACK";
const QByteArray DoneTag = "DONE";
const QByteArray LeftoverTag = "LEFT";
const QByteArray ExistingTag = "OLD";
const QByteArray FolderTag = "DIR";
const QByteArray ExchangeTag = "X"; // the inode, a blank, the name
// The records gathered in memory between two writes, at most.
constexpr qsizetype PendingPiece = 1 << 20;

// Names keep their separators, dots and blanks readable; line breaks and
// everything beyond ASCII are escaped.
QByteArray encodeName(const QString &name)
{
    return name.toUtf8().toPercentEncoding(" /\\:.~_-()[]!$&'+,;=@");
}

QString decodeName(const QByteArray &text)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(text));
}

// An exchange's record after its tag: the staged copy's inode and name.
bool readExchange(const QByteArray &text, QHash<QString, quint64> &exchanges)
{
    const qsizetype blank = text.indexOf(' ');
    bool ok = false;
    const quint64 inode = text.left(blank).toULongLong(&ok);
    if (blank <= 0 || !ok || inode == 0)
        return false;
    exchanges.insert(decodeName(text.mid(blank + 1)), inode);
    return true;
}

QByteArray record(const QByteArray &tag, const QString &name = QString())
{
    return name.isNull() ? tag + '\n' : tag + ' ' + encodeName(name) + '\n';
}

// Called right after the failed write: the reason is read first, before any
// other call can replace it.
ENError writeError(const QString &journalFile)
{
    const QString reason = fs::LastErrorText();
    return ENError(QStringLiteral("Не удалось записать журнал обновления: ") + fs::DisplayPath(journalFile) + QStringLiteral(". ") + reason,
                   -1);
}

// A failure the run goes on after: what + the file + ". " + the reason.
void logFailure(const QString &what, const QString &journalFile)
{
    const QString reason = fs::LastErrorText();
    LogDiagnostic(what + fs::DisplayPath(journalFile) + QStringLiteral(". ") + reason);
}

// Called right after the failed sync of paths. The one that failed is
// looked for only now, one by one, to be named with its reason.
ENError syncError(const QStringList &paths)
{
    const QString reason = fs::LastErrorText();
    for (const QString &path : paths)
        if (!platform::DurableFile::SyncPaths({path}))
            return ENError(QStringLiteral("Не удалось записать на диск файлы обновления: ") + fs::DisplayPath(path)
                               + QStringLiteral(". ") + fs::LastErrorText(),
                           -1);
    return ENError(QStringLiteral("Не удалось записать на диск файлы обновления. ") + reason, -1);
}

QString normalFolder(const QString &folder)
{
    return QDir::cleanPath(fs::NativePath(folder));
}

platform::TFolderSharing journalSharing()
{
    return RunStateShared() ? platform::TFolderSharing::Group : platform::TFolderSharing::Owner;
}

// The user's own folder of the journals, made or brought to 0700 with the
// updater's folder above it; false with the reason when one of them is not
// the user's own (a link, another user's).
bool ownJournalFolder(QString &AFolder, QString &AProblem)
{
    const QString own = platform::AppDataFolder() + QLatin1Char('\\') + Vars().AppName;
    AFolder = own + QStringLiteral("\\Journal\\");
    for (const QString &folder : {own, own + QStringLiteral("\\Journal")})
        if (!platform::MakeOwnFolder(fs::NativePath(folder), platform::TFolderSharing::Owner, AProblem))
            return false;
    return true;
}

// Whether a journal of the program folder may be written where FileFor names it.
bool journalFolderTrusted(const QString &AProgramFolder, QString &AProblem)
{
    if (RunStateShared())
        return !RunStateFolder(AProgramFolder, &AProblem).isEmpty();
    QString folder;
    return ownJournalFolder(folder, AProblem);
}

} // namespace

QString TUpdateJournal::Folder()
{
    QString folder, problem;
    if (!ownJournalFolder(folder, problem))
        Log(QStringLiteral("The journal folder is not used: ") + problem);
    return folder;
}

QString TUpdateJournal::FileFor(const QString &AProgramFolder)
{
    if (RunStateShared()) {
        const QString folder = RunStateFolder(AProgramFolder);
        return (folder.isEmpty() ? RunStateFolderName(AProgramFolder) : folder) + QStringLiteral("journal");
    }
    const QByteArray key = normalFolder(AProgramFolder).toUtf8();
    return Folder() + QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex())
         + QStringLiteral(".journal");
}

std::unique_ptr<TUpdateJournal> TUpdateJournal::Start(const QString &AProgramFolder, const QStringList &ALeftovers)
{
    std::unique_ptr<TUpdateJournal> journal(new TUpdateJournal(FileFor(AProgramFolder)));
    QString problem;
    if (!journalFolderTrusted(AProgramFolder, problem))
        LogAndRaise(ENError(QStringLiteral("Не удалось записать журнал обновления: ") + fs::DisplayPath(journal->FFileName)
                                + QStringLiteral(". ") + problem,
                            -1));
    // The header and the leftovers together: a journal without its leftovers
    // would leave their old files for ever.
    QByteArray first = Header + ' ' + encodeName(AProgramFolder) + '\n';
    for (const QString &name : ALeftovers) {
        first += record(LeftoverTag, name);
        journal->noteFolder(name);
    }
    // The next member's run reads it and takes it over.
    if (!journal->FFile.Create(journal->FFileName, first, journalSharing()))
        LogAndRaise(writeError(journal->FFileName));
    return journal;
}

std::optional<TJournalContents> TUpdateJournal::Read(const QString &AFileName)
{
    QString problem;
    QFile file;
    if (!platform::OpenOwnFile(file, fs::NativePath(AFileName), QIODevice::ReadOnly, journalSharing(), 1, problem)) {
        if (QFileInfo(fs::NativePath(AFileName)).exists() || QFileInfo(fs::NativePath(AFileName)).isSymLink())
            Log(QStringLiteral("Journal ignored: ") + problem);
        return std::nullopt;
    }
    QList<QByteArray> lines = file.readAll().split('\n');
    lines.removeLast(); // what follows the last line break is an unfinished record
    if (lines.isEmpty() || !lines.first().startsWith(Header + ' '))
        return std::nullopt;
    TJournalContents contents;
    contents.ProgramFolder = decodeName(lines.first().mid(Header.size() + 1));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines.at(i);
        const qsizetype blank = line.indexOf(' ');
        const QByteArray tag = blank < 0 ? line : line.left(blank);
        const QString name = blank < 0 ? QString() : decodeName(line.mid(blank + 1));
        if ((tag == CopyTag || tag == DeleteTag) && !name.isEmpty()) {
            contents.Changes.append({name, tag == CopyTag ? actCopy : actDelete});
            // A leftover that the run then made its own change is no leftover.
            contents.Leftovers.removeIf([&name](const QString &left) { return left.compare(name, Qt::CaseInsensitive) == 0; });
        } else if (tag == MoveTag && !name.isEmpty())
            contents.Moved.append(name);
        else if (tag == LeftoverTag && !name.isEmpty()) {
            if (!contents.Leftovers.contains(name))
                contents.Leftovers.append(name);
        } else if (tag == FolderTag && !name.isEmpty())
            contents.Folders.append(name);
        else if (tag == ExistingTag && !name.isEmpty())
            contents.Existing.append(name);
        else if (tag == ExchangeTag && readExchange(line.mid(blank + 1), contents.Exchanges))
            continue;
        else if (tag == CommitTag)
            contents.Phase = TJournalPhase::Commit;
        else if (tag == DeletionTag)
            contents.Phase = TJournalPhase::Deletion;
        else if (tag == RollbackTag)
            contents.Phase = TJournalPhase::Rollback;
        else if (tag == DoneTag)
            contents.Phase = TJournalPhase::Done;
        else
            break; // not written by this program: trust nothing after it
    }
    return contents;
}

void TUpdateJournal::RecordChange(const QString &AFileName, TActionUpdate AAction)
{
    FPending += record(AAction == actCopy ? CopyTag : DeleteTag, AFileName);
    noteFolder(AFileName);
    writeOutFullPending();
}

void TUpdateJournal::writeOutFullPending()
{
    // A run of a million files would hold hundreds of megabytes of records:
    // they go out in pieces, unforced. A record on the disk before its point
    // of no return says no more than the folder shows (Journal.h).
    if (FPending.size() < PendingPiece)
        return;
    if (!FFile.Append(FPending, false))
        LogAndRaise(writeError(FFileName));
    FPending.clear();
}

void TUpdateJournal::noteFolder(const QString &AFileName)
{
    // The engines record a folder's files one after another.
    QString folder = ExtractFilePath(AFileName);
    if (folder.isEmpty())
        folder = QStringLiteral(".");
    if ((FFolders.isEmpty() || FFolders.last() != folder) && !FFolders.contains(folder))
        FFolders << folder;
}

void TUpdateJournal::BeginCommit(const QStringList &AStagedFiles)
{
    // Once a staged file has taken its target's name and the old file is
    // deleted, the staged content is all there is: it must be on the disk.
    // The folders as named: the sync finds each on disk once.
    QStringList folders;
    for (const QString &staged : AStagedFiles) {
        const QString folder = ExtractFilePath(staged);
        folders << (folder.isEmpty() ? QStringLiteral(".") : folder);
    }
    folders.removeDuplicates();
    if (!platform::DurableFile::SyncFilesInFolders(AStagedFiles, folders))
        LogAndRaise(syncError(AStagedFiles + folders));
    append(record(CommitTag), true);
}

void TUpdateJournal::RecordMove(const QString &ATarget)
{
    FPending += record(MoveTag, ATarget);
    writeOutFullPending();
}

void TUpdateJournal::RecordExchange(const QString &AStaged, quint64 AInode)
{
    FPending += ExchangeTag + ' ' + QByteArray::number(AInode) + ' ' + encodeName(AStaged) + '\n';
    writeOutFullPending();
}

void TUpdateJournal::BeginDeletion()
{
    // Also the folders where files were only moved aside: a deletion whose
    // move aside is lost would leave the old file beside the new ones.
    if (!platform::DurableFile::SyncPaths(FFolders))
        LogAndRaise(syncError(FFolders));
    append(record(DeletionTag), true);
}

void TUpdateJournal::BeginRollback()
{
    if (!appendPending(record(RollbackTag), true))
        logFailure(QStringLiteral("Journal not written, the rollback goes on: "), FFileName);
}

void TUpdateJournal::RecordLeftovers(const QStringList &AMovedAside)
{
    QByteArray records;
    for (const QString &name : AMovedAside) {
        records += record(LeftoverTag, name);
        noteFolder(name);
    }
    if (!records.isEmpty() && !appendPending(records, true))
        logFailure(QStringLiteral("Journal not written, old files stay until they are found: "), FFileName);
}

void TUpdateJournal::RecordChangeNow(const QString &AFileName, TActionUpdate AAction)
{
    append(record(AAction == actCopy ? CopyTag : DeleteTag, AFileName), true);
    noteFolder(AFileName);
}

void TUpdateJournal::RecordFolder(const QString &AFolder)
{
    append(record(FolderTag, AFolder), true);
    noteFolder(AFolder); // its name in its parent
}

void TUpdateJournal::RecordExisting(const QStringList &ACompanions)
{
    QByteArray records;
    for (const QString &name : ACompanions)
        records += record(ExistingTag, name);
    if (!records.isEmpty())
        append(records, true);
}

void TUpdateJournal::Finish()
{
    // The deletions and restorations before the end: once the journal is
    // gone, nothing would finish them after a power cut.
    if (!platform::DurableFile::SyncPaths(FFolders)) {
        logFailure(QStringLiteral("Changed folders not written to the disk, the journal stays for the next start: "), FFileName);
        return;
    }
    // What the journal would redo is on the disk: it may go even when its
    // end cannot be written.
    FFinished = true;
    if (!appendPending(record(DoneTag), false))
        logFailure(QStringLiteral("Journal not written: "), FFileName);
}

void TUpdateJournal::Remove()
{
    FFile.Close();
    if (!FFinished)
        return; // Finish has said why
    if (!platform::DurableFile::Remove(FFileName))
        logFailure(QStringLiteral("Journal not removed: "), FFileName);
}

void TUpdateJournal::Close()
{
    FFile.Close();
}

bool TUpdateJournal::appendPending(const QByteArray &data, bool sync)
{
    // The records gathered since the last write go out with this one, in
    // the same single write.
    const bool written = FFile.Append(FPending.isEmpty() ? data : FPending + data, sync);
    if (written)
        FPending.clear();
    return written;
}

void TUpdateJournal::append(const QByteArray &data, bool sync)
{
    if (!appendPending(data, sync))
        LogAndRaise(writeError(FFileName));
}
