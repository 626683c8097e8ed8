// Connection reuse, seen from the server: each distinct client port is one
// TCP connection.
#include "server/transport/HTTPClient.h"
#include "server/transport/HTTPLib_Indy.h"
#include "server/transport/HTTPLib_WinHttp.h"

#include "support/HttpTestServer.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

TEST(HttpPool, PooledBackendReusesOneConnectionUnpooledOpensOneEach)
{
    HttpTestServer server;
    server.On("POST", "/job", HttpTestServer::Text("<RESULT/>"));
    for (const bool pooled : {true, false}) {
        server.ClearRequests();
        const IfxHttpRequestPtr http = CreateHttpRequest(pooled ? CreateIndyHttpLib() : CreateWinHttpLib());
        for (int i = 0; i < 6; ++i) {
            IfxHttpResponsePtr response;
            ASSERT_TRUE(http->PostForm(server.Url(QStringLiteral("/job")), QStringLiteral("n=%1").arg(i), response,
                                       QString()));
        }
        EXPECT_EQ(server.RequestCount(), 6);
        EXPECT_EQ(server.ConnectionCount(), pooled ? 1 : 6) << (pooled ? "pooled" : "unpooled");
    }
}

TEST(HttpPool, TwoThreadsAtOnceUseTwoConnectionsThenOneIsReused)
{
    HttpTestServer server;
    std::mutex lock;
    std::condition_variable changed;
    int inFlight = 0;
    bool bothSeen = false;
    // Each request waits until the other one has arrived too, so both are
    // in flight at the same moment. The wait is bounded only so that a
    // broken pool fails the test instead of hanging it.
    server.On("POST", "/both", [&](const httplib::Request &, httplib::Response &res) {
        std::unique_lock guard(lock);
        ++inFlight;
        if (inFlight == 2)
            bothSeen = true;
        changed.notify_all();
        changed.wait_for(guard, std::chrono::seconds(20), [&] { return bothSeen; });
        res.set_content("ok", "text/plain");
    });
    server.On("POST", "/after", HttpTestServer::Text("ok"));

    const IfxHttpLibPtr lib = CreateIndyHttpLib();
    bool results[2] = {false, false};
    std::thread threads[2];
    for (int t = 0; t < 2; ++t) {
        threads[t] = std::thread([&, t] {
            // One request object per thread over the shared back-end.
            const IfxHttpRequestPtr http = CreateHttpRequest(lib);
            IfxHttpResponsePtr response;
            results[t] = http->PostForm(server.Url(QStringLiteral("/both")), QStringLiteral("t=%1").arg(t),
                                        response, QString());
        });
    }
    for (auto &t : threads)
        t.join();
    EXPECT_TRUE(bothSeen);
    EXPECT_TRUE(results[0]);
    EXPECT_TRUE(results[1]);
    EXPECT_EQ(server.ConnectionCount(), 2);

    // Both are free now: a later request takes one of them, no new one.
    const IfxHttpRequestPtr http = CreateHttpRequest(lib);
    IfxHttpResponsePtr response;
    ASSERT_TRUE(http->PostForm(server.Url(QStringLiteral("/after")), QStringLiteral("x"), response, QString()));
    EXPECT_EQ(server.RequestCount(), 3);
    EXPECT_EQ(server.ConnectionCount(), 2);
}
