#include "updater/ClientHandover.h"

#include "base/Exception.h"
#include "common/Conversions.h"
#include "common/Log.h"
#include "common/VarsInit.h"
#include "platform/FileSystem.h"
#include "platform/NamedMutex.h"
#include "platform/Process.h"
#include "ui/UserInterface.h"
#include "updater/HeadlessRun.h"
#include "updater/engine/UpdateEngine.h"

namespace {
const QString WaitCaption = QStringLiteral("Обновление файлов программы");
const QString WaitStatus = QStringLiteral("Ожидание завершения клиента");
int g_roundMs = 1000;
} // namespace

void SetHandoverRoundMs(int ms)
{
    g_roundMs = ms;
}

void WaitForParent()
{
    const qint64 pid = StrToInt64(ArgumentList().SwitchValue(QStringLiteral("/ROOTPROCESS"), QStringLiteral("0")));
    if (pid == 0)
        return;
    std::unique_ptr<platform::TProcessHandle> process = platform::Process::OpenProcess(pid);
    if (!process)
        return;

    std::unique_ptr<IProgressWindow> form = UI().CreateProgressWindow();
    form->SetCaption(WaitCaption);
    form->SetLabel(WaitStatus);
    form->Show();
    bool ended = false;
    do {
        ended = process->WaitFor(g_roundMs);
        form->SetStatus(WaitStatus);
    } while (!ended && form->Position() < 100);
    if (!ended)
        throw Exception(QStringLiteral("Не дождались завершения родительского процесса"));
}

bool IsClientRunning()
{
    if (ArgumentList().HasSwitch(QStringLiteral("/INSTANCE")))
        return false;
    return platform::TNamedMutex::Exists(Vars().InstanceName);
}

bool RestartClient()
{
    // Nobody could use a client started where there is no display.
    if (RunAudience() == TAudience::Headless) {
        Log(QStringLiteral("No display: the client is not started."));
        return true;
    }
    for (int round = 0; round < 10; ++round) {
        UI().ProcessMessages();
        if (!IsClientRunning())
            break;
        platform::Process::Sleep(g_roundMs);
        for (int i = 0; i < 101; ++i)
            UI().ProcessMessages();
    }
    ArgumentList().RemoveSwitch(QStringLiteral("/UPDATEMODE"));
    const QString parameters = ArgumentList().JoinedArguments() + QStringLiteral(" /AFTERUPDATE");
    const QString client = TUpdateEngine::GetExePath() + Vars().ClientExeName;
    if (platform::Process::ShellExecute(client, parameters, QString())) {
        LogDiagnostic(QStringLiteral("Client started: ") + platform::FileSystem::DisplayPath(client));
        return true;
    }
    const QString reason = platform::FileSystem::LastErrorText();
    const QString message = QStringLiteral("Не удалось запустить клиентское приложение: ")
                            + platform::FileSystem::NativePath(client) + QStringLiteral(". ") + reason;
    Log(message);
    // A folder without a client is none the updater was started for; a client
    // that is there and does not start leaves its user without one: say so.
    if (!platform::FileSystem::FileExists(client))
        return true;
    ShowMessageBox(message, MB::ICONERROR);
    return false;
}
