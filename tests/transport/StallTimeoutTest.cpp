// A server that stops answering fails the exchange after the stall time-out
// instead of holding the update forever, and the program's abort request
// stops an exchange at once; both back-ends.
#include "server/transport/HTTPClient.h"
#include "server/transport/HTTPLib_Indy.h"
#include "server/transport/HTTPLib_WinHttp.h"

#include "base/Exception.h"
#include "platform/AbortRequest.h"
#include "support/HttpTestServer.h"

#include <QElapsedTimer>
#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include <gtest/gtest.h>

namespace {

// Reads the request, then sends nothing until the test ends.
class SilentServer {
public:
    SilentServer()
    {
        FServer.On("*", "/silent", [this](const httplib::Request &, httplib::Response &res) {
            while (!FRelease.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            res.set_content("late", "text/plain");
        });
    }
    ~SilentServer() { FRelease.store(true); }
    QString Url() const { return FServer.Url(QStringLiteral("/silent")); }
    int RequestCount() const { return FServer.RequestCount(); }

private:
    std::atomic<bool> FRelease{false};
    HttpTestServer FServer;
};

struct Backend {
    const char *name;
    IfxHttpLibPtr (*create)();
};
const Backend Backends[] = {{"INDY", CreateIndyHttpLib}, {"WINHTTP", CreateWinHttpLib}};

// Seconds a form post to the silent server takes to fail.
double secondsToFail(const IfxHttpRequestPtr &http, const QString &url)
{
    QElapsedTimer clock;
    clock.start();
    IfxHttpResponsePtr response;
    // A body like a get_file request: curl's own low-speed check counted the
    // sent bytes for five seconds more.
    EXPECT_ANY_THROW(http->PostForm(url, QStringLiteral("method=job_process&task=x"), response, QString()));
    return clock.elapsed() / 1000.0;
}

struct AbortGuard {
    ~AbortGuard() { platform::ClearAbortRequest(); }
};

} // namespace

TEST(StallTimeout, SilentServerFailsWithinASecondOfTheSetting)
{
    for (const Backend &backend : Backends) {
        SCOPED_TRACE(backend.name);
        SilentServer server;
        IfxHttpRequestPtr http = CreateHttpRequest(backend.create());
        EXPECT_EQ(http->GetStallTimeout(), TfxHttpRequestParams::DefaultStallTimeout);
        http->SetStallTimeout(2);
        const double seconds = secondsToFail(http, server.Url());
        EXPECT_GE(seconds, 1.9);
        EXPECT_LT(seconds, 3.5) << "the stall time-out is 2 s";
    }
}

TEST(StallTimeout, AbortRequestStopsAnExchangeInFlightAndRefusesNewOnes)
{
    AbortGuard guard;
    for (const Backend &backend : Backends) {
        SCOPED_TRACE(backend.name);
        platform::ClearAbortRequest();
        SilentServer server;
        IfxHttpRequestPtr http = CreateHttpRequest(backend.create());
        http->SetStallTimeout(0); // no time-out: only the request can end it
        std::thread signaller([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            platform::RequestAbort(SIGTERM);
        });
        QElapsedTimer clock;
        clock.start();
        QString text;
        EXPECT_THROW(http->GetText(server.Url(), text), EAbort);
        signaller.join();
        EXPECT_LT(clock.elapsed(), 1500) << "the request came after 300 ms";

        // Once it is made, a new exchange does not even reach the server.
        const int before = server.RequestCount();
        EXPECT_THROW(http->GetText(server.Url(), text), EAbort);
        EXPECT_EQ(server.RequestCount(), before);

        // The closing of the session runs under a shield, with a short stall.
        platform::TAbortShield shield;
        const double seconds = secondsToFail(http, server.Url());
        EXPECT_LT(seconds, 2.5);
    }
}

TEST(StallTimeout, ShieldedExchangeAfterTheRequestStillSucceeds)
{
    AbortGuard guard;
    HttpTestServer server;
    server.On("GET", "/quick", [](const httplib::Request &, httplib::Response &res) { res.set_content("ok", "text/plain"); });
    platform::RequestAbort(SIGTERM);
    for (const Backend &backend : Backends) {
        SCOPED_TRACE(backend.name);
        IfxHttpRequestPtr http = CreateHttpRequest(backend.create());
        platform::TAbortShield shield;
        QString text;
        EXPECT_TRUE(http->GetText(server.Url(QStringLiteral("/quick")), text));
        EXPECT_EQ(text, QStringLiteral("ok"));
    }
}

TEST(StallTimeout, ShieldedExchangeOvertakenByTheRequestGetsTheShortStall)
{
    AbortGuard guard;
    platform::ClearAbortRequest();
    SilentServer server;
    IfxHttpRequestPtr http = CreateHttpRequest(CreateIndyHttpLib());
    http->SetStallTimeout(0); // none of its own
    platform::TAbortShield shield;
    std::thread signaller([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        platform::RequestAbort(SIGTERM);
    });
    const double seconds = secondsToFail(http, server.Url());
    signaller.join();
    EXPECT_LT(seconds, 2.5) << "one second of stall after the request at 0.3 s";
}
