#include "updater/engine/UpdateFromServer.h"

#include "common/Conversions.h"
#include "common/Log.h"
#include "common/NError.h"
#include "common/XMLUtils.h"
#include "platform/FileSystem.h"
#include "platform/FreeMemory.h"
#include "server/NServerEnvelopeXML.h"
#include "server/NServerExec.h"
#include "server/NServerMain.h"
#include "ui/UserInterface.h"
#include "updater/engine/CRCCache.h"
#include "updater/engine/Companions.h"
#include "updater/engine/EnginePaths.h"
#include "updater/engine/FilesList.h"
#include "updater/engine/Parallel.h"
#include "updater/engine/ServerDownload.h"
#include "updater/engine/ServerParams.h"
#include "updater/engine/ShowProgress.h"
#include "updater/engine/UpdaterTransaction.h"

#include <algorithm>
#include <exception>
#include <vector>

namespace fs = platform::FileSystem;

namespace {

// A name below the program folder (ProgramFileName's form) as an inventory
// key: without the folder and a leading separator.
QString programRelative(const QString &AFolder, const QString &AName)
{
    QString name = AName.mid(AFolder.size());
    while (name.startsWith(QLatin1Char('\\')) || name.startsWith(QLatin1Char('/')))
        name.remove(0, 1);
    return name;
}

// The FILE elements of AList as the request's text, in slices to be written
// in their order, ACRCs the CRC32 of each entry. Raises the conversion error
// of a time it cannot write.
std::vector<QString> localFilesXML(const TFilesList &AList, const std::vector<quint32> &ACRCs)
{
    // Thousands of elements: written as text in the writer's own form (a DOM
    // node per file cost more than everything else of the check), in slices
    // on several threads, kept as slices (joined, a million files would be
    // held twice).
    constexpr int SliceFiles = 1000;
    const int count = AList.Count();
    const int slices = (count + SliceFiles - 1) / SliceFiles;
    std::vector<QString> texts(static_cast<size_t>(slices));
    std::vector<std::exception_ptr> errors(static_cast<size_t>(slices));
    ForEachInParallel(slices, [&](int slice) {
        QString &text = texts[size_t(slice)];
        text.reserve(SliceFiles * 96);
        try {
            for (int i = slice * SliceFiles; i < std::min(count, (slice + 1) * SliceFiles); ++i) {
                const TFileInfo *info = AList.GetData(i);
                QStringView name = AList.Strings(i);
                if (name.startsWith(QLatin1Char('\\')))
                    name = name.sliced(1);
                AppendEmptyElementXML(text, u"FILE",
                                      {{u"NAME", name},
                                       {u"SIZE", QString::number(info->Size())},
                                       {u"TIME", FormatIsoDateTime(info->FileTime())},
                                       {u"CRC", QString::number(ACRCs[size_t(i)])}});
            }
            text.squeeze(); // on its own thread, whose pool it came from
        } catch (...) {
            errors[size_t(slice)] = std::current_exception();
        }
    });
    for (size_t s = 0; s < texts.size(); ++s) {
        if (errors[s])
            std::rethrow_exception(errors[s]);
    }
    return texts;
}

// The name a server's file is installed under: the server interface library
// is in use by the running updater; it is installed under another name and
// taken into place by the client.
QString storedName(const QString &AFileName)
{
    return AFileName.toUpper() == QLatin1String("\\SERVINTF.DLL") ? QStringLiteral("\\_SERVINTF.DLL") : AFileName;
}

// "CRC" of a change: missing or not a number is 0 (unknown). A server that
// writes the value as a signed 32-bit number gives the same bits.
quint32 changeCRC(const QDomElement &change)
{
    qint64 value = 0;
    if (!TryStrToInt64(change.attribute(QStringLiteral("CRC")), value))
        return 0;
    return quint32(value);
}

} // namespace

TUpdateFromServer::TUpdateFromServer(const QString &AExePath) : TUpdateEngine(AExePath) {}

TUpdateFromServer::~TUpdateFromServer()
{
    SaveCache(); // when AfterUpdate did not
}

TNServer &TUpdateFromServer::Session() const
{
    return FUpdateServer ? *FUpdateServer : ServerSession();
}

void TUpdateFromServer::BeforeUpdate()
{
    Log(QStringLiteral("Update from server..."));
    std::unique_ptr<TNServer> server;
    if (GetUpdateServerConnection(server)) {
        FSaveServer = &ServerSession();
        FUpdateServer = std::move(server);
    }
}

void TUpdateFromServer::AfterUpdate()
{
    SaveCache();
    if (!FSaveServer)
        return;
    Log(QStringLiteral("Switching back to main server.."));
    FSaveServer = nullptr;
    FUpdateServer.reset(); // logs out of the update server
}

bool TUpdateFromServer::IsUpdateNeeded()
{
    return !ChangedFiles(CompareWithServer(FResNames)).isEmpty();
}

QList<QDomElement> TUpdateFromServer::ChangedFiles(const QDomElement &AResponse)
{
    return FindDescendantElements(AResponse, QStringLiteral("FILE"));
}

TXMLRoot TUpdateFromServer::CompareWithServer(const QStringList &AResNames)
{
    const INServerTaskPtr task = NewUpdateTask(Session(), QStringLiteral("compare_files"));
    TXMLRoot doc = task->GetDoc();
    QDomDocument owner = doc.Document();
    QDomElement files = owner.createElement(QStringLiteral("FILE"));
    doc.appendChild(files);
    AddLocalFiles(GetResPathes(AResNames), files);
    // The inventory was listed on several threads, whose pools would keep
    // its pages beside the request's text.
    platform::ReturnFreeMemory();
    QDomElement resources = owner.createElement(QStringLiteral("RESOURCE"));
    doc.appendChild(resources);
    for (const QString &name : AResNames) {
        QDomElement resource = owner.createElement(QStringLiteral("RESOURCE"));
        resource.setAttribute(QStringLiteral("NAME"), name);
        resources.appendChild(resource);
    }
    return ExecUpdateTask(task);
}

void TUpdateFromServer::AddLocalFiles(const QStringList &AMasks, QDomElement AContainer)
{
    if (!fs::DirectoryExists(FExePath))
        LogAndRaise(ENError(QStringLiteral("Указанный путь: ") + fs::DisplayPath(FExePath) + QStringLiteral(" не доступен. "), -1));
    std::unique_ptr<TFilesList> list;
    if (!TFilesList::BuildFileList(AMasks, FExePath, list))
        return;
    // Every file's checksum is sent: from the cache where it can be trusted,
    // taken one by one here, so that a file that cannot be read raises in
    // inventory order.
    Cache().Fill(*list);
    std::vector<quint32> crcs(size_t(list->Count()));
    for (int i = 0; i < list->Count(); ++i)
        crcs[size_t(i)] = list->GetData(i)->CRC32();
    for (const QString &slice : localFilesXML(*list, crcs))
        AppendWrittenXML(AContainer, slice);
}

TCRC32Cache &TUpdateFromServer::Cache()
{
    if (!FCache)
        FCache = std::make_unique<TCRC32Cache>(FExePath);
    return *FCache;
}

void TUpdateFromServer::SaveCache()
{
    if (FCache)
        FCache->Save();
    FCache.reset();
}

void TUpdateFromServer::DownloadFile(const QString &AFileName, quint32 ACRC)
{
    const QString target = ProgramFileName(AFileName);
    // Named relative to the program folder, as the share engine and every deletion are.
    Log(QStringLiteral("Копируется файл: ") + ShownProgramName(AFileName));
    MakeFolderFor(target); // a failure shows when the staged file is created
    const QString stored = storedName(AFileName);
    const QString installed = stored == AFileName ? target : ProgramFileName(stored);
    BeginReplacement();
    const QString staged = StagedName(installed);
    // Journalled before it is written: a rollback for lack of space removes
    // a download cut short with the finished ones.
    TUpdaterTransaction::GlobalAddChange(staged, actCopy);
    // A staged copy left by a rolled-back run keeps its stamp: its CRC32 is
    // worth keeping for the next such run. (A download's own is not: the
    // copy's change time is the moment of its writing, too close for the
    // cache's trust rule, and the commit's rename sets another.)
    // What the look ahead saw of this staged copy still holds: nothing of the
    // run's makes one before its own download.
    const bool seenAhead = FAhead.Change == FCurrent && FAhead.Staged == staged;
    const bool stagedThere = seenAhead ? FAhead.StagedThere : fs::FileExists(staged);
    if (ACRC != 0 && stagedThere && Cache().FileCRC32(programRelative(FExePath, staged)) == ACRC) {
        LogDiagnostic(QStringLiteral("Staged copy used again: ") + fs::DisplayPath(staged));
    } else {
        if (!FDownloads)
            FDownloads = std::make_unique<TDownloadContext>();
        TServerDownload download(Session(), AFileName, staged, ACRC, stagedThere, FDownloads.get());
        if (FProgForm) {
            // The file's name from its first byte on, not only once it is in.
            FProgForm->SetLabel(QStringLiteral("Копируется файл: ") + ShownProgramName(AFileName));
            download.SetProgress([this](qint64 bytes) { FProgForm->SetFileBytes(bytes); });
        }
        if (seenAhead && !FAhead.Request.isNull())
            download.SetFirstRequest(FAhead.Request);
        FAhead = TAheadDownload();
        download.SetOnLastAnswer([this] { SendNextAhead(); });
        const quint32 crc = download.Run();
        if (ACRC != 0 && crc != ACRC) {
            LogDiagnostic(QStringLiteral("CRC32 %1 of the download, %2 expected: %3").arg(crc).arg(ACRC).arg(fs::DisplayPath(staged)));
            LogAndRaise(
                ENError(QStringLiteral("Контрольная сумма полученного файла не совпадает с серверной: ") + ShownProgramName(AFileName), -1));
        }
    }
    KeepAttributes(installed, AFileName);
}

void TUpdateFromServer::SendNextAhead()
{
    for (qsizetype next = FCurrent + 1; next < FChanges.size(); ++next) {
        const QDomElement &change = FChanges.at(next);
        if (change.attribute(QStringLiteral("action")) != QLatin1String("copy"))
            continue;
        // From its first byte, unless a staged copy is used again or a
        // partial one resumed. (A staged copy's folder is there from the
        // start, so the name resolved then is the one the download finds.)
        const quint32 crc = changeCRC(change);
        const QString &staged = FPlannedStaged.at(next);
        FAhead = TAheadDownload{next, staged, fs::FileExists(staged), TXMLRoot()};
        if (crc != 0 && (FAhead.StagedThere || FDownloads->MayResume(staged, crc)))
            return;
        TGetFileTask task = GetFileTask(Session(), change.attribute(QStringLiteral("NAME")), 0);
        Session().SendAhead(task.Text);
        FAhead.Request = task.Doc;
        return;
    }
}

void TUpdateFromServer::ApplyChange(const QDomElement &AChange, QString &AStatus)
{
    const QString action = AChange.attribute(QStringLiteral("action"));
    const QString name = AChange.attribute(QStringLiteral("NAME"));
    if (action == QLatin1String("delete")) {
        AStatus = QStringLiteral("Удаляется файл: ") + ShownProgramName(name);
        Log(AStatus);
        BackupFile(ProgramFileName(name));
    } else if (action == QLatin1String("copy")) {
        DownloadFile(name, changeCRC(AChange));
        AStatus = QStringLiteral("Копируется файл: ") + ShownProgramName(name);
    }
    if (FProgForm)
        FProgForm->SetStatus(AStatus);
}

void TUpdateFromServer::UpdateFiles(const QStringList &AResNames)
{
    Log(QStringLiteral("Synchronize..."));
    const TXMLRoot response = CompareWithServer(AResNames);
    const QList<QDomElement> changes = ChangedFiles(response);
    Log(QStringLiteral("Changed files: ") + QString::number(changes.size()));
    // A name the engine would refuse halfway is refused before any file is touched.
    FPlannedStaged.clear();
    for (const QDomElement &change : changes) {
        const QString action = change.attribute(QStringLiteral("action"));
        const QString name = change.attribute(QStringLiteral("NAME"));
        QString planned;
        if (action == QLatin1String("copy") || action == QLatin1String("delete"))
            planned = ProgramFileName(name);
        if (action == QLatin1String("copy"))
            planned = StagedName(storedName(name) == name ? planned : ProgramFileName(storedName(name)));
        FPlannedStaged.append(planned);
    }
    if (!changes.isEmpty()) {
        FProgForm = OpenRunProgress();
        if (FProgForm)
            FProgForm->SetMax(int(changes.size()));
    }
    const TRunProgressScope closeForm(FProgForm);
    FDownloads.reset(); // the partial downloads as they are now
    // From the first change to the rollback, no step leads out through a link.
    const fs::THeldFolder held(FExePath);
    FChanges = changes;
    struct TEndOfChanges {
        TUpdateFromServer &engine;
        ~TEndOfChanges()
        {
            engine.FChanges.clear();
            engine.FPlannedStaged.clear();
            engine.FCurrent = -1;
            engine.FAhead = TAheadDownload();
        }
    } endOfChanges{*this};
    TUpdaterTransaction::GlobalRun([&] {
        QString status;
        for (FCurrent = 0; FCurrent < changes.size(); ++FCurrent)
            ApplyChange(changes.at(FCurrent), status);
        ShowCommitting(FProgForm.get());
    });
}
