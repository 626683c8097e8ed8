// The program body and the update run from the end of start-up to exit.
#include "updater/MainForm.h"

#include "common/ComObj.h"
#include "common/Log.h"
#include "common/NError.h"
#include "common/VarsInit.h"
#include "params/UpdaterParams.h"
#include "platform/AbortRequest.h"
#include "platform/FileSystem.h"
#include "platform/FolderLock.h"
#include "platform/LocalTimeZone.h"
#include "platform/LockHolder.h"
#include "platform/NamedMutex.h"
#include "platform/Process.h"
#include "platform/ShutdownSignal.h"
#include "server/NServerMain.h"
#include "server/transport/CorbaIntf.h"
#include "ui/InstallUserInterface.h"
#include "ui/PlatformNoise.h"
#include "ui/UserInterface.h"
#include "updater/CheckRun.h"
#include "updater/ClientHandover.h"
#include "updater/ClientStart.h"
#include "updater/ExitCodes.h"
#include "updater/FaultSeam.h"
#include "updater/HeadlessRun.h"
#include "updater/ProgramFolderAccess.h"
#include "updater/RunResult.h"
#include "updater/UpdateRun.h"
#include "updater/engine/EnginePaths.h"
#include "updater/engine/Journal.h"
#include "updater/engine/ServerParams.h"
#include "updater/engine/ShowProgress.h"
#include "updater/engine/UpdateEngine.h"
#include "updater/engine/UpdaterTransaction.h"

#include <QApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

namespace {

const QString UpdaterTitle = QStringLiteral("Обновление клиентской части");
const QString UpdaterMutex = QStringLiteral("Pelmar Soft Mutex: updater");
// Nobody can fix the settings or start the client by hand: the client is
// started again as after a failed update, so the desktop keeps a client.
void restartClientForNobody()
{
    try {
        RestartClient();
    } catch (const Exception &e) {
        LogError(e);
    }
}

// How long a shutdown signal leaves the run to end by itself.
constexpr int ShutdownGraceMs = 1500;

// The copy of the server interface library in the temporary folder, so that
// the library in the program folder is not held open and can be replaced.
// It lies in a folder of this run's own (0700, a new name), never under a
// name that another run, of this user or another, could take or replace.
// Its classes are entered at the first use of a COM class: a run over HTTP
// never loads it, nor the ORB below it.
class TServerLibraryCopy {
public:
    TServerLibraryCopy()
    {
        const QString source = TUpdateEngine::GetExePath() + QStringLiteral("servintf.dll");
        if (!platform::FileSystem::FileExists(source))
            return;
        FFolder = std::make_unique<QTemporaryDir>(platform::FileSystem::NativePath(platform::FileSystem::TempDirectory())
                                                  + Vars().AppName + QStringLiteral("-XXXXXX"));
        if (!FFolder->isValid()) {
            Log(QStringLiteral("The server interface library is not copied: ") + FFolder->errorString());
            return;
        }
        // A copy that cannot be deleted keeps its folder: the name stays unique.
        FFolder->setAutoRemove(false);
        const QString copy = platform::FileSystem::WindowsPath(FFolder->path()) + QStringLiteral("\\servintf.dll.!!!");
        if (platform::FileSystem::CopyFile(source, copy, true))
            FPath = copy;
        if (!FPath.isEmpty())
            RegisterComLibraryOnFirstUse(FPath);
    }
    ~TServerLibraryCopy()
    {
        if (FPath.isEmpty()) {
            removeFolder();
            return;
        }
        UnloadComLibrary(FPath);
        if (platform::FileSystem::DeleteFile(FPath)) // a failure to delete is ignored
            removeFolder();
    }
    TServerLibraryCopy(const TServerLibraryCopy &) = delete;
    TServerLibraryCopy &operator=(const TServerLibraryCopy &) = delete;

private:
    void removeFolder()
    {
        if (FFolder && FFolder->isValid())
            platform::FileSystem::RemoveDirectory(platform::FileSystem::WindowsPath(FFolder->path()));
    }

    std::unique_ptr<QTemporaryDir> FFolder;
    QString FPath;
};

// Closing of the session, also when an error leaves the run. After a
// shutdown signal it still logs out, shielded from the abort request and so
// with a short stall time-out.
struct TSessionCloser {
    ~TSessionCloser()
    {
        Log(QStringLiteral("Connection closing..."));
        const platform::TAbortShield shield;
        try {
            ServerSession().Done();
        } catch (const Exception &e) {
            LogError(e);
        }
        Log(QStringLiteral("Connection close: ok"));
    }
};

// The platform's report of an error that ends the program; its exit code.
// Nothing is reported for the stop of a shutdown signal.
int reportUnhandled(const Exception &e)
{
    if (platform::AbortRequested())
        return 0;
    const QString text = e.ClassName() + QStringLiteral(": ") + e.Message();
    Log(QStringLiteral("Unhandled error, the updater ends. ") + text);
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    try {
        if (UI().CanAskUser())
            ShowMessageBox(e.Message(), MB::ICONERROR);
    } catch (const EAbort &) {
        // The box was ended by a shutdown signal.
    }
    return 1;
}

// A refusal at start, before any window: logged and on standard error.
void refuseAtStart(const ENError &error)
{
    LogError(error);
    const QString text = error.ClassName() + QStringLiteral(": ") + error.Message();
    Log(QStringLiteral("Unhandled error, the updater ends. ") + text);
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

// Paths travel in the Windows form, where "\" is the separator; a folder
// name that holds one (legal here) would turn the program folder into
// another, whose files the run would then change. Refused before the folder
// is locked or read.
bool ProgramFolderIsNameable()
{
    const QString native = QFileInfo(QCoreApplication::applicationFilePath()).absolutePath();
    if (!native.contains(QLatin1Char('\\')))
        return true;
    refuseAtStart(ENError(QStringLiteral("Путь папки программы содержит символ \"\\\", который программа обновления "
                                         "приняла бы за разделитель папок: ")
                              + native,
                          -1));
    return false;
}

// Each /PREFIX has its own log file; one too long to be a file name would
// leave the run without a log. Refused, in the log of no prefix.
bool PrefixMakesLogName()
{
    if (LogFileNameFits())
        return true;
    const QString name = LogFileName();
    Vars().LogSuffix.clear();
    refuseAtStart(ENError(QStringLiteral("Значение /PREFIX не может быть частью имени файла журнала: имя %1 байт "
                                         "длиннее допустимых %2: %3…")
                              .arg(name.toUtf8().size())
                              .arg(LogFileNameLimit)
                              .arg(name.left(40)),
                          -1));
    return false;
}

// A second updater: the process that holds the lock is named, and an
// unattended run ends with its own code so that monitoring does not take it
// for a success.
int endAsBusy(const QString &what, const QString &lockPath)
{
    const qint64 holder = platform::LockHolderOf(lockPath);
    const QString process = holder > 0 ? QStringLiteral("process %1").arg(holder) : QStringLiteral("a process that cannot be seen here");
    LogAt(TLogPriority::Warning, QStringLiteral("%1 is held by another updater (%2): the updater ends.").arg(what, process));
    NoteRunEnd(TRunEnd::Busy);
    return UnattendedRequested() ? ExitFolderBusy : 0;
}

// The client that asked for the update is started again, as after a failed
// one, so that the desktop keeps a client.
int endForFolderNotWritable()
{
    if (ArgumentList().HasSwitch(QStringLiteral("/UPDATEMODE")))
        restartClientForNobody();
    Log(QStringLiteral("Updater finished"));
    return ExitFolderNotWritable;
}

} // namespace

int TMainForm::Start()
{
    Log(QStringLiteral("Updater is starting.."));
    UpdaterParams().LogSources();
    TServerLibraryCopy library;
    const bool automatic = ArgumentList().HasSwitch(QStringLiteral("/UPDATEMODE"));

    if (!platform::FileSystem::FileExists(Vars().IniFileName))
        LogAndRaise(ENError(QStringLiteral("Не найден файл параметров \"") + platform::FileSystem::DisplayPath(Vars().IniFileName)
                                + QLatin1Char('"'),
                            -1));

    TSessionCloser closer;
    // The pauses between the status polls of a server job end at a shutdown
    // signal like every other wait.
    ServerSession().SetPollSleeper([](int ms) { platform::Process::Sleep(ms); });
    // Unattended, a settings error needs a person like an unreachable server.
    const bool unattendedUpdate = (automatic || CheckRun()) && UnattendedRequested();
    bool settingsUsable = true;
    try {
        ServerSession().Init(nullptr);
    } catch (const Exception &e) {
        platform::CheckAbort();
        if (!unattendedUpdate)
            throw;
        LogError(e);
        ShowMessageBox(e.Message(), MB::ICONERROR);
        settingsUsable = false;
    }
    // A dry run never waits for the main form.
    bool interactive = !(automatic || CheckRun()) || !settingsUsable;
    try {
        if (settingsUsable) {
            ServerSession().OpenNoBody();
            LoadParamsFromServer();
        }
    } catch (const Exception &e) {
        platform::CheckAbort();
        ShowMessageBox(QStringLiteral("Не удалось подключиться к серверу приложения.") + QStringLiteral("\r\r")
                           + ErrorText(e),
                       MB::ICONERROR);
        interactive = true;
    }
    ShowProgress() = true;
    if (CheckRun()) {
        if (interactive)
            return ExitNobodyToAsk;
        try {
            const int checked = CheckForUpdate();
            if (checked == 0)
                NoteRunEnd(TRunEnd::Current);
            return checked;
        } catch (const Exception &e) {
            platform::CheckAbort();
            Log(QStringLiteral("Ошибка в процессе обновления. ") + QStringLiteral("\n\r") + QStringLiteral("Текст ошибки: ")
                + ErrorText(e));
            return ExitUpdateFailed;
        }
    }

    std::unique_ptr<TMainForm> form;
    int exitCode = 0;
    auto showForm = [&] {
        if (!UI().CanAskUser()) {
            Log(QStringLiteral("The main form is needed, but nobody can be asked: the updater ends."));
            if (automatic)
                restartClientForNobody();
            exitCode = ExitNobodyToAsk;
            return;
        }
        form = std::make_unique<TMainForm>();
        form->setAttribute(Qt::WA_QuitOnClose, true);
        form->show();
    };
    if (interactive) {
        showForm();
    } else {
        try {
            const TUpdateOutcome outcome = RunUpdate(false);
            if (outcome == TUpdateOutcome::Failed)
                NoteRunEnd(TRunEnd::Failed);
            else if (outcome == TUpdateOutcome::ClientNotStarted)
                NoteRunEnd(TRunEnd::NoClient);
            if (unattendedUpdate && outcome == TUpdateOutcome::Failed)
                exitCode = ExitUpdateFailed;
            else if (unattendedUpdate && outcome == TUpdateOutcome::ClientNotStarted)
                exitCode = ExitClientNotStarted;
        } catch (const EFolderNotRestored &) {
            throw; // the form can do nothing for the folder: the updater ends
        } catch (...) {
            if (platform::AbortRequested())
                throw;
            showForm();
        }
    }
    if (form) {
        platform::CheckAbort();
        QApplication::exec();
        // The shutdown hook ends the loop.
        platform::CheckAbort();
    }
    Log(QStringLiteral("Updater finished"));
    return exitCode;
}

int TMainForm::Main(int argc, char **argv)
{
    // Until start-up installs the shutdown hook, a signal waits for it.
    platform::TShutdownSignal::HoldSignals();
    // Before any thread starts: local times are converted often, and an
    // unpinned zone makes every conversion read the zone file again.
    platform::PinLocalTimeZone();
    InstallFaultsFromEnvironment();
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    ArgumentList().Assign(args);

    PrepareHeadlessRun();
    // A dry run is for scripts and people at a terminal: no box waits.
    if (CheckRun() && !UnattendedRequested())
        platform::Process::SetOwnVariable("UPDATER_UNATTENDED", "1");
    // Qt's platform start-up warns of things the run does not use.
    const TPlatformNoiseFilter quiet;
    QApplication app(argc, argv);
    QApplication::setApplicationName(Vars().AppName);
    QApplication::setApplicationVersion(QStringLiteral(UPDATER_VERSION));
    QApplication::setApplicationDisplayName(UpdaterTitle);
    QApplication::setQuitOnLastWindowClosed(false);

    int exitCode = 0;
    // Whether the run got as far as its status file: not a run refused
    // before it knew its log, nor a dry one.
    const bool statusFile = !CheckRun();
    try {
        InitLog();
        exitCode = RunProgram();
    } catch (const Exception &e) {
        if (!platform::AbortRequested()) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(e.ClassName()), e.Message().toLocal8Bit().constData());
            exitCode = 1;
        }
    }
    if (platform::AbortRequested()) {
        // The mutex, the instance socket and the session are released: the
        // process ends now.
        NoteShutdownSignal();
        LogShutdownQuitted();
        exitCode = ExitSignalBase + platform::AbortSignal();
    }
    ReportResult(exitCode, statusFile);
    return exitCode;
}

int TMainForm::RunProgram()
{
    // Every wait of the program honours a shutdown signal; should one
    // not, the process still ends, and the next start finishes the run.
    platform::StartAbortWatchdog(ShutdownGraceMs, [] {
        Log(QStringLiteral("The updater did not end within %1 ms of the shutdown signal and is ended now.")
                .arg(ShutdownGraceMs));
        ReportResult(ExitSignalBase + platform::AbortSignal(), !CheckRun());
    });
    // The run's lines, the recovery's included, go to the log of the
    // client's prefix.
    Vars().LogSuffix = ArgumentList().SwitchValue(QStringLiteral("/PREFIX"), QString());
    if (!PrefixMakesLogName())
        return 1;
    StartRunLog();
    std::unique_ptr<platform::TNamedMutex> mutex = platform::TNamedMutex::Create(UpdaterMutex, true);
    if (!mutex) {
        // Ends as with another updater: without the mutex two updaters of
        // the user could not tell of each other.
        const QString reason = platform::FileSystem::LastErrorText();
        LogAt(TLogPriority::Error, QStringLiteral("The updater's mutex %1 cannot be made (%2): the updater ends.")
                                       .arg(platform::NamedMutexFile(UpdaterMutex), reason));
        NoteRunEnd(TRunEnd::Busy);
        return UnattendedRequested() ? ExitFolderBusy : 0;
    }
    if (mutex->AlreadyExisted())
        return endAsBusy(QStringLiteral("The updater's mutex %1").arg(platform::NamedMutexFile(UpdaterMutex)),
                         platform::NamedMutexFile(UpdaterMutex));
    if (!ProgramFolderIsNameable())
        return 1;
    // The mutex lives in the user's runtime folder; another environment
    // (cron, ssh, another user) has another one. The folder's own lock
    // keeps a second updater away from these files all the same, and so
    // the recovery below from taking a live run for an interrupted one.
    const QString lockFile = RunLockFile(TUpdateEngine::GetExePath());
    const std::unique_ptr<platform::TFolderLock> folderLock = lockFile.isEmpty()
                                                                  ? platform::TFolderLock::Acquire(TUpdateEngine::GetExePath())
                                                                  : platform::TFolderLock::AcquireFile(lockFile);
    if (folderLock->State() == platform::TFolderLock::TState::Busy)
        return endAsBusy(QStringLiteral("The program folder %1").arg(platform::FileSystem::DisplayPath(TUpdateEngine::GetExePath())),
                         lockFile.isEmpty() ? platform::FileSystem::NativePath(TUpdateEngine::GetExePath())
                                            : platform::FileSystem::NativePath(lockFile));
    auto ui = InstallDefaultUserInterface();
    InstallCorbaConnectionFactory(UnattendedRequested());
    if (folderLock->State() == platform::TFolderLock::TState::Unavailable)
        Log(QStringLiteral("The program folder cannot be locked (%1); only the mutex keeps other updaters away.")
                .arg(folderLock->ErrorText()));
    // An interrupted run is finished before anything else reads the
    // program folder (start-up reads the client's version there); a dry
    // run leaves it to the next real one.
    if (CheckRun() && platform::FileSystem::FileExists(TUpdateJournal::FileFor(TUpdateEngine::GetExePath())))
        Log(QStringLiteral("Check only: the journal of an earlier run is left for the next run to finish."));
    // A folder this user cannot change is said so once, before any file
    // is touched: no recovery, no update, nothing to roll back. A dry run
    // changes nothing and may look all the same.
    const bool folderWritable = CheckRun() || CheckProgramFolderWritable(TUpdateEngine::GetExePath());
    int exitCode = 0;
    try {
        // A rollback it cannot finish ends the run: the client may lack files.
        if (folderWritable && !CheckRun())
            TUpdaterTransaction::RecoverOrRaise(TUpdateEngine::GetExePath());
        ClientStartup(TUpdateEngine::GetExePath() + Vars().ClientExeName);
        exitCode = folderWritable ? Start() : endForFolderNotWritable();
    } catch (const Exception &e) {
        exitCode = reportUnhandled(e);
    }
    // A signal from now on is dropped rather than cutting the last steps
    // short; ignored before the hook goes, so that no moment is left in
    // which the default action ends the process (threads started since
    // the handlers came take signals too, so holding them back in this
    // thread would not be enough).
    platform::TShutdownSignal::IgnoreSignals();
    ClientShutdown();
    return exitCode;
}
