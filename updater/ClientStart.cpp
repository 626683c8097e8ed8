#include "updater/ClientStart.h"

#include "common/ComObj.h"
#include "common/Conversions.h"
#include "common/Log.h"
#include "common/MemIniFile.h"
#include "common/VarsInit.h"
#include "params/UpdaterKeys.h"
#include "params/UpdaterParams.h"
#include "platform/AbortRequest.h"
#include "platform/FileSystem.h"
#include "platform/InstanceChannel.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/ShutdownSignal.h"
#include "platform/VersionInfo.h"
#include "server/transport/ClientIniParams.h"
#include "ui/QtUserInterface.h"
#include "updater/CheckRun.h"
#include "updater/engine/EnginePaths.h"

#include <QApplication>
#include <QLocale>
#include <QWidget>
#include <memory>

namespace {

// The replacement of the application window procedure: bring-to-front on
// the instance message, orderly quit on the shutdown notification.
struct TStartupHooks {
    TShutdownProc ShutdownProc;
    std::unique_ptr<platform::TInstanceChannel> Channel;
    std::unique_ptr<platform::TShutdownSignal> Shutdown;
};

std::unique_ptr<TStartupHooks> &hooks()
{
    static std::unique_ptr<TStartupHooks> instance;
    return instance;
}

void bringToFront()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (!w->isVisible())
            continue;
        if (w->isMinimized())
            w->showNormal();
        w->raise();
        w->activateWindow();
    }
}

// The signal handler has already made the abort request, which stops the
// run wherever it is; here the boxes and loops that wait for a person end.
// The closing line is logged by the program body, once the process really
// ends (LogShutdownQuitted).
void onShutdown()
{
    NoteShutdownSignal();
    if (hooks() && hooks()->ShutdownProc)
        hooks()->ShutdownProc();
    EndModalLoops();
}

QString programFileName()
{
    return platform::FileSystem::WindowsPath(platform::Process::ProgramFilePath()).section(QLatin1Char('\\'), -1);
}

// Start-up step 3: the client's control libraries become creatable without
// registration. Skipped under the updater's own name.
void registerClientLibraries()
{
    if (programFileName().toLower() == QStringLiteral("updater.exe")
        || programFileName().toLower() == QStringLiteral("updater"))
        return;
    if (!platform::FileSystem::FileExists(Vars().IniFileName))
        return;
    const QStringList entries = SplitDelimitedText(GetClientParam(QStringLiteral("LibPath")).trimmed(), QLatin1Char(';'));
    const QString folder = IncludeTrailingSeparator(platform::FileSystem::WindowsPath(platform::Process::ProgramFolder()));
    const QString previous = platform::FileSystem::CurrentDirectory();
    platform::FileSystem::SetCurrentDirectory(folder);
    struct Restore {
        QString dir;
        ~Restore() { platform::FileSystem::SetCurrentDirectory(dir); }
    } restore{previous};
    if (entries.isEmpty()) {
        RegisterComLibraries(folder, QStringLiteral("*.ocx"));
        return;
    }
    // An empty item (as after a closing ";") names no file.
    for (const QString &entry : entries)
        if (!entry.isEmpty())
            RegisterComLibraries(folder, entry);
}

} // namespace

void TagRegistryRoot(const QString &AClientExe)
{
    const std::optional<TClientVersion> version = ClientVersionOf(AClientExe);
    if (!version) {
        Vars().RegistryRoot = UserRegistryRoot(Vars().RegistryRoot, std::nullopt, Vars().RegName);
        return;
    }
    TagRegistryRootWithVersion(version->Major, version->Minor);
}

void TagRegistryRootWithVersion(int major, int minor)
{
    TSettingsVars &vars = Vars();
    const QString base = vars.RegistryRoot;
    auto keyFor = [&](int m) { return UserRegistryRoot(base, TClientVersion{major, m}, vars.RegName); };
    vars.RegistryRoot = keyFor(minor);

    // Settings carry over from the nearest of the two previous minor versions.
    platform::TRegistry reg;
    reg.SetRootKey(platform::RegHive::CurrentUser);
    if (minor == 0 || reg.KeyExists(vars.RegistryRoot))
        return;
    QString candidate = keyFor(minor - 1);
    if (!reg.KeyExists(candidate)) {
        if (minor <= 1)
            return;
        candidate = keyFor(minor - 2);
    }
    // A dry run writes no registry value.
    if (reg.KeyExists(candidate) && !CheckRun())
        reg.CopyKeyTree(candidate, vars.RegistryRoot);
}

void ClientStartup(const QString &AClientExe, TShutdownProc AShutdownProc)
{
    TSettingsVars &vars = Vars();
    hooks() = std::make_unique<TStartupHooks>();
    hooks()->ShutdownProc = std::move(AShutdownProc);

    const QString programFolder = IncludeTrailingSeparator(platform::FileSystem::WindowsPath(platform::Process::ProgramFolder()));
    vars.IniFileName = ArgumentList().SwitchValue(QStringLiteral("/INI"), programFolder + vars.IniFileName);

    registerClientLibraries();

    vars.Prefix = ArgumentList().SwitchValue(QStringLiteral("/PREFIX"), QString());
    vars.RegName = JoinWithUnderscore(vars.Prefix, ArgumentList().SwitchValue(QStringLiteral("/REGNAME"), QString()));
    vars.LogSuffix = vars.Prefix;
    TagRegistryRoot(AClientExe);

    QString instance = vars.AppName + QLatin1Char('_') + vars.Prefix;
    instance.replace(QLatin1Char('\\'), QLatin1Char('_'));
    vars.InstanceName = QStringLiteral("Pelmar Soft Mutex: ") + instance;
    hooks()->Channel = std::make_unique<platform::TInstanceChannel>();
    QObject::connect(hooks()->Channel.get(), &platform::TInstanceChannel::MessageReceived, &bringToFront);
    hooks()->Channel->Listen(vars.InstanceName);
    hooks()->Shutdown = std::make_unique<platform::TShutdownSignal>();
    QObject::connect(hooks()->Shutdown.get(), &platform::TShutdownSignal::ShutdownRequested, &onShutdown);
    // A long copy, or a job's poll on its own thread, learns of the signal
    // before the event loop does: the line comes then, before the rollback,
    // not after the session is closed.
    platform::SetAbortNotice(&NoteShutdownSignal);

    TUpdaterParams::Init();
    if (CheckRun())
        UpdaterParams().SetMode(mdSetDefault);
    // Number formats stay fixed for the run whatever the user's locale says;
    // date texts are written by the conversions in their own fixed forms.
    QLocale::setDefault(QLocale::c());
}

void ClientShutdown()
{
    platform::SetAbortNotice({});
    hooks().reset();
}

void NoteShutdownSignal()
{
    static bool logged = false;
    if (logged)
        return;
    logged = true;
    Log(QStringLiteral("System shutdown signal received."));
}

void LogShutdownQuitted()
{
    Log(Vars().AppName + QStringLiteral(" Client ") + QCoreApplication::applicationVersion()
        + QStringLiteral(" successfully quitted."));
}
