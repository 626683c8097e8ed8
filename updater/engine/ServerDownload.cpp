#include "updater/engine/ServerDownload.h"

#include "common/Conversions.h"
#include "common/Log.h"
#include "common/NError.h"
#include "common/NXMLUtils.h"
#include "common/VarsInit.h"
#include "platform/DiskSpace.h"
#include "platform/FileLink.h"
#include "platform/FileStamp.h"
#include "platform/FileSystem.h"
#include "platform/FolderAccess.h"
#include "platform/PrivateFolder.h"
#include "platform/WriteBack.h"
#include "server/NServerEnvelope.h"
#include "server/NServerEnvelopeXML.h"
#include "server/NServerExec.h"
#include "server/NServerMain.h"
#include "server/transport/AnswerLimit.h"
#include "updater/engine/EnginePaths.h"
#include "updater/engine/UpdateEngine.h"
#include "ui/UserInterface.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <isa-l/crc.h>

#include <cerrno>
#include <system_error>

namespace fs = platform::FileSystem;
using platform::FileOp;

namespace {

EInOutError writeError(const QString &AFile, const QString &AReason)
{
    return EInOutError(QStringLiteral("Stream write error. %1: %2").arg(fs::DisplayPath(AFile), AReason));
}

// A short write (a disk that fills up) sets no error: the rest is written
// again, and the call that fails tells why.
void writeAll(QFile &AFile, const QByteArray &AData, const QString &AName)
{
    for (qint64 done = 0; done < AData.size();) {
        const qint64 written = AFile.write(AData.constData() + done, AData.size() - done);
        if (written <= 0)
            throw writeError(AName, AFile.errorString());
        done += written;
    }
}

} // namespace

QString GetFileRequestText(const QString &AFileName, qint64 AOffset)
{
    return QStringLiteral("<CLIENTUPDATE action=\"get_file\" file_name=\"") + AFileName.toHtmlEscaped()
         + QStringLiteral("\" max_size=\"") + QString::number(GetFileMaxSize) + QStringLiteral("\" offset = \"")
         + QString::number(AOffset) + QStringLiteral("\"/>");
}

TGetFileTask GetFileTask(const TNServer &ASession, const QString &AFileName, qint64 AOffset)
{
    TGetFileTask task{LoadXMLRoot(GetFileRequestText(AFileName, AOffset)), QString()};
    CompleteTaskDoc(task.Doc, true, ASession.ServerCompression());
    task.Text = ElementXML(task.Doc);
    return task;
}

QDateTime DownloadFileTime(const QString &ATime)
{
    const TDateTime value = ParseIsoDateTime(ATime);
    if (value == 0)
        return QDateTime();
    const QDateTime local = DateTimeToQDateTime(value);
    if (!local.isValid() || local.date().year() < 1980 || local.date().year() > 2107)
        return QDateTime();
    const QTime t = local.time();
    return QDateTime(local.date(), QTime(t.hour(), t.minute(), t.second() & ~1));
}

namespace {

QString partialFileIn(const QString &AFolder, const QString &AStagedFile, quint32 ACRC, const QString &ANative = QString())
{
    if (AFolder.isEmpty())
        return QString();
    const QString native = ANative.isEmpty() ? fs::NativePath(AStagedFile) : ANative;
    const QString key = QDir::cleanPath(QDir(native).absolutePath()) + QLatin1Char('\n')
                      + QString::number(ACRC);
    return AFolder + QLatin1Char('/') + QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex())
         + QStringLiteral(".part");
}

} // namespace

TDownloadContext::TDownloadContext() : FFolder(PartialDownloadFolder(TUpdateEngine::GetExePath()))
{
    // One look at the folder for the whole run, instead of one per file: a
    // name that is not there is a download from the first byte.
    if (!FFolder.isEmpty())
        for (const QString &name : QDir(FFolder).entryList(QDir::Files | QDir::System | QDir::Hidden))
            FThere.insert(name);
}

QString TDownloadContext::PartialFileFor(const QString &AStagedFile, quint32 ACRC, const QString &ANative) const
{
    return partialFileIn(FFolder, AStagedFile, ACRC, ANative);
}

bool TDownloadContext::WasThere(const QString &APartial) const
{
    return FThere.contains(QFileInfo(APartial).fileName());
}

TServerDownload::TServerDownload(TNServer &ASession, const QString &AFileName, const QString &AStagedFile,
                                 quint32 AExpectedCRC, bool AStagedThere, TDownloadContext *AContext)
    : FSession(ASession), FFileName(AFileName), FStagedFile(AStagedFile), FExpectedCRC(AExpectedCRC),
      FStagedThere(AStagedThere), FOwnContext(AContext ? nullptr : std::make_unique<TDownloadContext>()),
      FContext(AContext ? *AContext : *FOwnContext)
{
}

QString TServerDownload::PartialFileFor(const QString &AStagedFile, quint32 ACRC)
{
    return partialFileIn(PartialDownloadFolder(TUpdateEngine::GetExePath()), AStagedFile, ACRC);
}

namespace {

// A partial download is resumed only from a file of the run's own with no
// other name: the staged copy, its second name, goes first. Anything else
// there (a link, a file linked elsewhere, another's) is removed, never
// written through.
bool ownPartial(const QString &APartial, const QString &AStagedFile, QFile &APartialFile)
{
    fs::DeleteFile(AStagedFile);
    const platform::TFolderSharing sharing = RunStateShared() ? platform::TFolderSharing::Group : platform::TFolderSharing::Owner;
    QString problem;
    if (platform::OpenOwnFile(APartialFile, APartial, QIODevice::ReadOnly, sharing, 1, problem))
        return true;
    Log(QStringLiteral("Partial download removed: ") + problem);
    QFile::remove(APartial);
    return false;
}

// The partial copy as the staged one. Another member's is copied to a file
// of this user's own first: the time of another's file cannot be set.
bool takePartial(const QString &APartial, const QString &AStaged)
{
    QString problem;
    if (platform::CheckOwnFile(APartial, platform::TFolderSharing::Owner, 1, problem) == platform::TOwnFile::Own)
        return platform::LinkFile(APartial, AStaged);
    if (!fs::CopyFile(APartial, AStaged, true))
        return false;
    QFile::remove(APartial);
    platform::LinkFile(AStaged, APartial); // without it the download just cannot resume again
    return true;
}

// Through the file system layer, which keeps the program folder's names
// from leading out through a link.
bool openStaged(QFile &AFile, const QString &ANative, bool ATruncate)
{
    const int fd = fs::OpenFileForWriting(ANative, ATruncate);
    return fd >= 0 && AFile.open(fd, QIODevice::ReadWrite | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle);
}

} // namespace

bool TServerDownload::open(QFile &AFile, const QString &APartial, quint32 &ACRC)
{
    const QString native = AFile.fileName(); // before it is opened by its descriptor
    QFile partial;
    if (!APartial.isEmpty() && FContext.WasThere(APartial) && QFileInfo(APartial).size() > 0
        && ownPartial(APartial, FStagedFile, partial)) {
        // The staged copy becomes the partial one's second name again.
        if (takePartial(APartial, native) && openStaged(AFile, native, false)) {
            ACRC = StreamCRC32(&partial);
            FOffset = AFile.size();
            if (AFile.seek(FOffset)) {
                FLinked = true;
                Log(QStringLiteral("Download resumed at %1 bytes: %2").arg(FOffset).arg(fs::DisplayPath(FStagedFile)));
                return true;
            }
            AFile.close();
        }
        FStagedThere = true;
    }
    // A new file, not the old one truncated: that one may be another
    // download's partial copy too.
    if (FStagedThere)
        fs::DeleteFile(FStagedFile);
    if (!openStaged(AFile, native, true))
        throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(fs::DisplayPath(FStagedFile), fs::LastErrorText()));
    return false;
}

void TServerDownload::linkPartial(const QString &ANative, const QString &APartial)
{
    FLinked = true;
    platform::ShareWithFolderGroup(FStagedFile); // another member may resume it
    if (FContext.WasThere(APartial))
        QFile::remove(APartial);
    platform::LinkFile(ANative, APartial); // without it the download just cannot resume
}

void TServerDownload::fetch(QFile &AFile, const QString &ANative, const QString &APartial, quint32 &ACRC, QString &ATime)
{
    // The commit syncs every staged file; writing back as the data arrives
    // leaves that sync less to wait for.
    constexpr qint64 WriteBackStep = 8 << 20;
    qint64 writtenBack = FOffset;
    const QString &native = ANative;
    TFileChunk chunk; // its buffer serves every chunk
    QString answer;
    const TAnswerLimitScope limit(GetFileAnswerLimit);
    for (;;) {
        TXMLRoot request = FOffset == 0 && !FFirstRequest.isNull() ? std::move(FFirstRequest)
                                                                   : LoadXMLRoot(GetFileRequestText(FFileName, FOffset));
        FFirstRequest = TXMLRoot(); // once
        FSession.GetNServerTaskIntf(request)->Exec(answer);
        ++FRequests;
        try {
            ReadFileChunk(answer, chunk);
        } catch (Exception &e) {
            e.SetMessage(unexpectedAnswer() + e.Message());
            throw;
        }
        if (chunk.Data.size() > GetFileMaxSize)
            LogAndRaise(ENError(QStringLiteral("Сервер передал в ответе на запрос get_file %1 байт файла %2 при "
                                               "запрошенных не более %3")
                                    .arg(chunk.Data.size())
                                    .arg(ShownProgramName(FFileName))
                                    .arg(GetFileMaxSize),
                                -1));
        // A resumed file that may be fetched again asks for itself next.
        if (chunk.Finished && FOnLastAnswer && !FResumed)
            FOnLastAnswer();
        if (chunk.HasChunk) {
            checkFreeSpace(native, chunk.Data.size());
            if (fs::FaultInjected(FileOp::Write, native))
                throw writeError(FStagedFile, fs::LastErrorText());
            writeAll(AFile, chunk.Data, FStagedFile);
            // ISA-L's crc32_gzip_refl gives zlib's crc32 values.
            ACRC = crc32_gzip_refl(ACRC, reinterpret_cast<const unsigned char *>(chunk.Data.constData()),
                                   quint64(chunk.Data.size()));
        }
        UI().ProcessMessages();
        FOffset += chunk.Data.size();
        FReceived += chunk.Data.size();
        if (FProgress)
            FProgress(FOffset);
        if (FOffset - writtenBack >= WriteBackStep) {
            platform::StartWriteBack(AFile, writtenBack, FOffset - writtenBack);
            writtenBack = FOffset;
        }
        if (chunk.Finished) {
            ATime = chunk.Time;
            return;
        }
        // Asking again for the same offset would never end.
        if (!chunk.HasChunk)
            LogAndRaise(ENError(QStringLiteral("Сервер не передал данные файла: ") + ShownProgramName(FFileName), -1));
        // A file of one answer is never resumed: it needs no second name.
        if (!FLinked && !APartial.isEmpty())
            linkPartial(native, APartial);
    }
}

QString TServerDownload::unexpectedAnswer() const
{
    return QStringLiteral("Ответ сервера на запрос get_file (файл %1, смещение %2) не такой, как ожидалось "
                          "(<CLIENTUPDATE part_size=\"число\" finished=\"0|1\" time=\"дата\"><FILE>base64</FILE>"
                          "</CLIENTUPDATE>): ")
        .arg(ShownProgramName(FFileName))
        .arg(FOffset);
}

void TServerDownload::checkFreeSpace(const QString &ANative, qint64 AMore)
{
    // The file system is asked again after every step of a megabyte; in
    // between, what was written since is counted off what it said.
    // The count goes on from one download to the next in the same folder.
    constexpr qint64 LookStep = 1 << 20;
    const QString folder = QFileInfo(ANative).path();
    TDownloadContext::TSpace &space = FContext.SpaceOf(folder);
    if (!space.Looked || (space.FreeSeen >= 0 && space.SinceLook + AMore > LookStep)) {
        const platform::TDiskSpace disk = platform::DiskSpaceOf(folder);
        // On a small file system the margin would be most of it: there the
        // disk's own refusal ends the download.
        const bool kept = disk.Available >= 0 && disk.Total >= DownloadMarginMinTotal;
        space.FreeSeen = kept ? disk.Available : -1;
        space.SinceLook = 0;
        space.Looked = true;
    }
    if (space.FreeSeen < 0)
        return; // not known or not kept: the write itself will tell
    space.SinceLook += AMore;
    if (space.FreeSeen - space.SinceLook >= DownloadFreeSpaceMargin)
        return;
    FOutOfSpace = true;
    // With the system's reason for a full disk, so that the rollback also
    // takes the other staged copies away.
    LogAndRaise(ENError(QStringLiteral("Недостаточно места на диске для файла %1: после %2 байт файла на диске "
                                       "осталось бы меньше %3 МБ (%4)")
                            .arg(ShownProgramName(FFileName))
                            .arg(FOffset)
                            .arg(DownloadFreeSpaceMargin >> 20)
                            .arg(QString::fromStdString(std::generic_category().message(ENOSPC))),
                        -1));
}

void TServerDownload::finish(QFile &AFile, const QString &ANative, const QString &ATime)
{
    // Appended from the start or from a partial copy of exactly FOffset bytes.
    if (AFile.pos() != FOffset && !AFile.resize(FOffset))
        throw writeError(FStagedFile, AFile.errorString());
    QDateTime fileTime;
    try {
        fileTime = DownloadFileTime(ATime);
    } catch (Exception &e) {
        e.SetMessage(unexpectedAnswer() + e.Message());
        throw;
    }
    // Through the open file: no name to look up again.
    if (fileTime.isValid()) {
        if (fs::FaultInjected(FileOp::SetTime, ANative))
            throw EOSError(QStringLiteral("Cannot set the time of file \"%1\". %2").arg(fs::DisplayPath(FStagedFile), fs::LastErrorText()),
                           fs::LastError());
        if (!AFile.setFileTime(fileTime, QFileDevice::FileModificationTime)) {
            const int error = errno;
            throw EOSError(QStringLiteral("Cannot set the time of file \"%1\". %2").arg(fs::DisplayPath(FStagedFile), AFile.errorString()),
                           error);
        }
    }
    AFile.close();
}

quint32 TServerDownload::Run()
{
    const QString native = fs::NativePath(FStagedFile);
    QFile file(native);
    // The staged copy is written here, not through the file system layer, so
    // the fault seam is asked here too.
    if (fs::FaultInjected(FileOp::Write, native))
        throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(fs::DisplayPath(FStagedFile), fs::LastErrorText()));
    const QString partial = FExpectedCRC != 0 ? FContext.PartialFileFor(FStagedFile, FExpectedCRC, native) : QString();
    quint32 crc = 0;
    FOffset = 0;
    const bool resumed = open(file, partial, crc);
    FResumed = resumed;
    QString time;
    try {
        fetch(file, native, partial, crc, time);
        if (resumed && crc != FExpectedCRC) {
            Log(QStringLiteral("Resumed download differs from the server's file, fetched again: ") + fs::DisplayPath(FStagedFile));
            if (!file.resize(0) || !file.seek(0))
                throw writeError(FStagedFile, file.errorString());
            crc = 0;
            FOffset = 0;
            fetch(file, native, partial, crc, time);
        }
    } catch (...) {
        // What an endless file took goes again at once, rather than staying
        // for a resume that would fill the disk the same way.
        if (FOutOfSpace) {
            file.close();
            fs::DeleteFile(FStagedFile);
            if (FLinked)
                QFile::remove(partial);
        }
        throw;
    }
    if (FLinked)
        QFile::remove(partial); // the staged copy is the caller's now
    finish(file, native, time);
    return crc;
}
