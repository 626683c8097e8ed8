/*
 * Decides what follows a server error and answers through two flags: Redo repeats the request,
 * SetHandled marks the error as dealt with. The session and connection handlers set neither when
 * they cannot get the interactive lock, which leaves the error to be raised. The handler for
 * ignorable errors takes no lock and changes the request before repeating it.
 */
#include "server/NServerHandlers.h"

#include "server/NServerJobs.h"
#include "server/NServerMain.h"
#include "server/NServerResult.h"
#include "ui/Dlgs.h"
#include "ui/UserInterface.h"

namespace {

// Releases an interactive lock taken with AcquireInteractive.
class TInteractiveGuard {
public:
    // The lock must already be held, as the destructor releases it unconditionally.
    explicit TInteractiveGuard(TNServer *server) : FServer(server) {}
    ~TInteractiveGuard() { FServer->EnableInteractive(); }
    TInteractiveGuard(const TInteractiveGuard &) = delete;
    TInteractiveGuard &operator=(const TInteractiveGuard &) = delete;

private:
    TNServer *FServer;
};

} // namespace

QString LostConnectionQuestion()
{
    return QStringLiteral("Нет соединения с сервером приложений.\r\rПопробовать восстановить?");
}

TNServerDefaultHandlers &TNServerDefaultHandlers::Instance()
{
    static TNServerDefaultHandlers instance;
    return instance;
}

std::function<void()> TNServerDefaultHandlers::SetCloseMainForm(std::function<void()> AClose)
{
    return std::exchange(FCloseMainForm, std::move(AClose));
}

void TNServerDefaultHandlers::SessionHandler(const INServerJobPtr &AJob, const INServerErrorPtr &AError, bool &Redo)
{
    TNServer *server = AJob->GetServer();
    // The lock is asked for last, so an early return has nothing to release.
    if (!server || !server->AcquireInteractive())
        return;
    TInteractiveGuard guard(server);
    const TReloginHook relogin = ReloginHook();
    if (relogin && relogin())
        Redo = true;
    else if (FCloseMainForm)
        FCloseMainForm();
    // Set whether or not the relogin succeeded; without Redo the request is not repeated.
    AError->SetHandled(true);
}

void TNServerDefaultHandlers::ConnectionHandler(const INServerJobPtr &AJob, const INServerErrorPtr &AError, bool &Redo)
{
    TNServer *server = AJob->GetServer();
    if (!server || !server->Active() || !server->AcquireInteractive())
        return;
    TInteractiveGuard guard(server);
    if (TDlg::Confirm(LostConnectionQuestion(), false))
        Redo = true;
    AError->SetHandled(true);
}

void TNServerDefaultHandlers::IgnoreHandler(const INServerJobPtr &AJob, const INServerErrorPtr &AError, bool &Redo)
{
    if (!AError->GetIgnorable())
        return;
    ServerErrorDialogData data;
    data.ResponseData = AError->GetErrorData();
    data.Message = AError->GetMessage();
    data.ExInfo = AError->GetExInfo();
    data.CanIgnore = true;
    data.CanIgnoreAll = AError->HasIgnoreParams();
    const int result = UI().ServerErrorDialog(data);
    // Any answer but cancel repeats the request, and only mrYesToAll passes true here. The
    // parameters are assigned first, as the repeat sends the job's document again.
    if (result != mrCancel) {
        AError->AssignIgnoreParams(AJob, result == mrYesToAll);
        Redo = true;
    }
    AError->SetHandled(true);
}
