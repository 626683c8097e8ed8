/*
 * Runs a client session against an HTTP server inside the test process, so that a test can watch
 * both ends. Setup starts the server, passes its address to the client as ini text and initialises
 * the client; teardown undoes this in reverse. The helpers beside it pump the main thread's events
 * until a condition holds, wrap the current user interface, or keep requests waiting at the
 * server.
 */
#include "ServerFixture.h"

#include "common/VarsInit.h"
#include "tools/refserver/RefDocuments.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

void ServerFixture::SetUp()
{
    Ui = std::make_unique<TScriptedUserInterface>();
    Http.Start();
    // The address is read only after Start, because the port is not fixed in advance.
    Ini.SetText(HttpIniText(Http.Url()));
    Server = std::make_unique<TNServer>();
    // The sleeper runs on poll threads while the test may be reading the list, so both sides take
    // FSleepLock.
    Server->SetPollSleeper([this](int ms) {
        std::lock_guard lock(FSleepLock);
        FSleeps.push_back(ms);
    });
    Server->Init(&Ini);
}

void ServerFixture::TearDown()
{
    // The client goes first, while the server can still answer it and the sleeper's captured
    // fixture is intact.
    Server.reset();
    Http.Stop();
    Ui.reset();
}

QString HttpIniText(const QString &url)
{
    return QStringLiteral("[SERVER]\nServerMode=HTTP\n[HTTP]\nURL=%1\n").arg(url);
}

INServerTaskPtr ServerFixture::Task(const QString &action, const TAttrs &attrs)
{
    INServerTaskPtr task = Server->GetNServerTaskIntf(1, QStringLiteral("reftest"), action);
    for (const auto &[name, value] : attrs)
        task->SetAttribute(name, value);
    return task;
}

void ServerFixture::OpenNobody()
{
    Server->OpenNoBody();
    ASSERT_TRUE(Server->Active());
}

void JobsFixture::SetUp()
{
    ServerFixture::SetUp();
    OpenNobody();
    // Drops the requests made by opening the session, so that a job test counts only its own.
    Protocol.ClearLog();
}

std::string CaseName(const QString &label)
{
    std::string name;
    // Non-ASCII letters also become "_", since test names must stay plain: "a=1" gives "a_1".
    for (const QChar c : label)
        name += (c.unicode() < 128 && c.isLetterOrNumber()) ? char(c.unicode()) : '_';
    return name.empty() ? std::string("empty") : name;
}

int CountOf(const QStringList &log, const QString &part)
{
    int n = 0;
    for (const QString &line : log)
        n += line.contains(part) ? 1 : 0;
    return n;
}

std::vector<int> ServerFixture::Sleeps()
{
    std::lock_guard lock(FSleepLock);
    return FSleeps;
}

bool SpinUntil(const std::function<bool()> &done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 60000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

QString RootAttr(const QString &xml, const QString &name)
{
    return refserver::ParseElement(xml).attribute(name);
}

THookedUserInterface::THookedUserInterface(TScriptedUserInterface &inner)
    : FInner(inner), FPrevious(SetUserInterface(this))
{
}

THookedUserInterface::~THookedUserInterface()
{
    SetUserInterface(FPrevious);
}

int THookedUserInterface::StandardDialog(TMsgDlgType type, const QString &msg, TMsgDlgButtons buttons)
{
    if (BeforeStandardDialog)
        BeforeStandardDialog();
    return FInner.StandardDialog(type, msg, buttons);
}

IStatusFormPtr THookedUserInterface::CreateStatusForm(int flags)
{
    return StatusForms ? StatusForms(flags) : FInner.CreateStatusForm(flags);
}

void TModalLoopStatusForm::record(const QString &call)
{
    Calls.append(call);
    if (QThread::currentThread() != QCoreApplication::instance()->thread())
        AllOnMainThread = false;
}

void TModalLoopStatusForm::SetInfo(const QString &info)
{
    FInfo = info;
    record(QStringLiteral("SetInfo(%1)").arg(info));
}

void TModalLoopStatusForm::SetProgressMode(bool determinate)
{
    FProgressMode = determinate;
    record(QStringLiteral("SetProgressMode(%1)").arg(determinate ? 1 : 0));
}

void TModalLoopStatusForm::SetMax(int max)
{
    FMax = max;
    record(QStringLiteral("SetMax(%1)").arg(max));
}

void TModalLoopStatusForm::SetPosition(int position)
{
    FPosition = position;
    record(QStringLiteral("SetPosition(%1)").arg(position));
}

int TModalLoopStatusForm::ShowModal()
{
    record(QStringLiteral("ShowModal"));
    // Zero means no answer is set, so the form then waits for Close.
    if (CancelAnswer)
        return CancelAnswer;
    // Pumping events here lets a Close queued to the main thread run; without it the wait could
    // only time out.
    if (!SpinUntil([this] { return FClosed; }))
        return 0;
    return 8;
}

void TModalLoopStatusForm::Close()
{
    FClosed = true;
    record(QStringLiteral("Close"));
}

TRequestGate::TRequestGate(refserver::TRefHttpServer &http, const QString &method) : FHttp(http)
{
    // The hook holds its own reference to the state, so a request still waiting can use the mutex
    // after the gate is gone.
    FHttp.SetRequestHook([state = FState, method](const QString &m) {
        if (m != method)
            return;
        std::unique_lock lock(state->Lock);
        state->Open.wait_for(lock, std::chrono::seconds(30), [&] { return state->Released; });
    });
}

TRequestGate::~TRequestGate()
{
    // Waiting requests are let go before the hook is removed, so none sits out the 30 seconds.
    Release();
    FHttp.SetRequestHook(nullptr);
}

void TRequestGate::Release()
{
    {
        std::lock_guard lock(FState->Lock);
        FState->Released = true;
    }
    FState->Open.notify_all();
}
