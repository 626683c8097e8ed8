// A server that stops answering fails the exchange after the stall time-out
// instead of holding the update forever.
#include "server/transport/HTTPClient.h"
#include "server/transport/HTTPLib_Indy.h"
#include "server/transport/HTTPLib_WinHttp.h"

#include "support/HttpTestServer.h"

#include <QElapsedTimer>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

TEST(StallTimeout, SilentServerFailsTheRequestOnBothBackends)
{
    HttpTestServer server;
    server.On("GET", "/slow", [](const httplib::Request &, httplib::Response &res) {
        std::this_thread::sleep_for(std::chrono::seconds(4));
        res.set_content("late", "text/plain");
    });
    for (const IfxHttpLibPtr &lib : {CreateIndyHttpLib(), CreateWinHttpLib()}) {
        IfxHttpRequestPtr http = CreateHttpRequest(lib);
        EXPECT_EQ(http->GetStallTimeout(), TfxHttpRequestParams::DefaultStallTimeout);
        http->SetStallTimeout(1);
        QString text;
        EXPECT_ANY_THROW(http->GetText(server.Url(QStringLiteral("/slow")), text));
        EXPECT_TRUE(text.isEmpty());
    }
}
