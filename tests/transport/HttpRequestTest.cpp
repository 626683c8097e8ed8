#include "server/transport/HTTPClient.h"
#include "server/transport/HTTPLib_Curl.h"
#include "server/transport/HTTPLib_Indy.h"
#include "server/transport/HTTPLib_WinHttp.h"

#include "support/ErrorText.h"
#include "support/HttpTestServer.h"

#include <QFile>
#include <QIODevice>
#include <QTemporaryDir>

#include <map>

#include <gtest/gtest.h>

namespace {

enum class Backend { Indy, WinHttp };

IfxHttpLibPtr createLib(Backend b)
{
    return b == Backend::Indy ? CreateIndyHttpLib() : CreateWinHttpLib();
}

QByteArray bodyOf(const IfxHttpResponsePtr &response)
{
    QIODevice *doc = response->GetDocument();
    doc->seek(0);
    return doc->readAll();
}

class HttpRequestTest : public ::testing::TestWithParam<Backend> {
protected:
    HttpTestServer server;
    IfxHttpLibPtr lib = createLib(GetParam());
    IfxHttpRequestPtr http = CreateHttpRequest(lib);
};

} // namespace

TEST_P(HttpRequestTest, RedirectIsFollowedWithSameMethodBodyAndHeaders)
{
    server.On("POST", "/old", HttpTestServer::Redirect("  " + server.Url("/new").toStdString() + "  "));
    server.On("POST", "/new", HttpTestServer::Redirect("/final", 301)); // relative
    server.On("POST", "/final", HttpTestServer::Text("done"));
    http->GetCustomHeaders() << QStringLiteral("method=job_process");

    IfxHttpResponsePtr response;
    ASSERT_TRUE(http->PostData(server.Url(QStringLiteral("/old")), QByteArray("\0raw\xff", 5), response,
                               QStringLiteral("sid=7")));
    EXPECT_EQ(bodyOf(response), QByteArray("done"));

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    for (const auto &r : requests) {
        EXPECT_EQ(r.method, "POST") << r.path;
        EXPECT_EQ(r.body, std::string("\0raw\xff", 5)) << r.path;
        EXPECT_EQ(r.Header("method"), "job_process") << r.path;
        EXPECT_EQ(r.Header("Cookie"), "sid=7") << r.path;
        EXPECT_EQ(r.Header("Content-Type"), "application/octet-stream") << r.path;
    }
    EXPECT_EQ(requests[2].path, "/final");
}

TEST_P(HttpRequestTest, EndlessRedirectStopsAfterFiveRequests)
{
    server.On("GET", "/loop", HttpTestServer::Redirect("/loop"));
    IfxHttpResponsePtr response;
    EXPECT_FALSE(http->Get(server.Url(QStringLiteral("/loop")), QString(), response));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->GetStatusCode(), 302);
    EXPECT_EQ(ListValue(response->GetHeaders(), QStringLiteral("location"), QLatin1Char(':')).trimmed(),
              QStringLiteral("/loop"));
    EXPECT_EQ(server.RequestCount(), 5);
}

TEST_P(HttpRequestTest, StatusOtherThan200IsFalseWithTheResponse)
{
    server.On("GET", "/missing", HttpTestServer::Text("gone", 404));
    server.On("GET", "/created", HttpTestServer::Text("made", 201));
    const QString expected404 = GetParam() == Backend::Indy ? QStringLiteral("HTTP/1.1 404 Not Found")
                                                            : QStringLiteral("Not Found");
    IfxHttpResponsePtr response;
    EXPECT_FALSE(http->Get(server.Url(QStringLiteral("/missing")), QString(), response));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->GetStatusCode(), 404);
    EXPECT_EQ(response->GetStatusText(), expected404);
    EXPECT_EQ(bodyOf(response), QByteArray("gone"));

    QString text = QStringLiteral("stale");
    EXPECT_FALSE(http->GetText(server.Url(QStringLiteral("/created")), text));
    EXPECT_TRUE(text.isEmpty());
}

TEST_P(HttpRequestTest, BodiesAndContentTypes)
{
    server.On("POST", "/echo", [](const httplib::Request &req, httplib::Response &res) {
        res.set_content(req.body, "application/octet-stream");
    });
    QByteArray binary(70000, '\0');
    for (int i = 0; i < binary.size(); ++i)
        binary[i] = char(i * 31);

    IfxHttpResponsePtr response;
    ASSERT_TRUE(http->PostData(server.Url(QStringLiteral("/echo")), binary, response, QString()));
    EXPECT_EQ(bodyOf(response), binary);

    ASSERT_TRUE(http->PostForm(server.Url(QStringLiteral("/echo")), QStringLiteral("task=Привет"), response, QString()));
    EXPECT_EQ(server.LastRequest().Header("Content-Type"), "application/x-www-form-urlencoded;charset=utf-8");
    EXPECT_EQ(server.LastRequest().body, "task=Привет");

    // An empty body is a valid answer.
    ASSERT_TRUE(http->PostData(server.Url(QStringLiteral("/echo")), QByteArray(), response, QString()));
    EXPECT_TRUE(bodyOf(response).isEmpty());

    http->SetContentType(QStringLiteral("x/y"));
    ASSERT_TRUE(http->PostForm(server.Url(QStringLiteral("/echo")), QStringLiteral("a=1"), response, QString()));
    EXPECT_EQ(server.LastRequest().Header("Content-Type"), "x/y");
    ASSERT_TRUE(http->PostData(server.Url(QStringLiteral("/echo")), "b", response, QString()));
    EXPECT_EQ(server.LastRequest().Header("Content-Type"), "x/y");
}

TEST_P(HttpRequestTest, TextAndFileShapes)
{
    server.On("GET", "/text", HttpTestServer::Text("\xEF\xBB\xBFТекст"));
    server.On("POST", "/form", [](const httplib::Request &req, httplib::Response &res) {
        res.set_header("Set-Cookie", "session=abc; Path=/");
        res.set_content("got " + req.body, "text/plain");
    });
    QString text;
    ASSERT_TRUE(http->GetText(server.Url(QStringLiteral("/text")), text));
    EXPECT_EQ(text, QStringLiteral("Текст")); // the byte-order mark decides

    QString cookies, result;
    ASSERT_TRUE(http->PostFormText(server.Url(QStringLiteral("/form")), QStringLiteral("x=1"), cookies, result));
    EXPECT_EQ(result, QStringLiteral("got x=1"));
    EXPECT_TRUE(cookies.startsWith(QStringLiteral("session=abc"))) << cookies.toStdString();

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("doc.txt"));
    ASSERT_TRUE(http->GetFile(server.Url(QStringLiteral("/text")), file));
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray("\xEF\xBB\xBFТекст"));
    EXPECT_FALSE(http->GetFile(server.Url(QStringLiteral("/nothing")), dir.filePath(QStringLiteral("none"))));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("none"))));
}

TEST_P(HttpRequestTest, CookiesTravelBothWays)
{
    server.On("GET", "/c", [](const httplib::Request &, httplib::Response &res) {
        res.set_header("Set-Cookie", "fresh=1; Path=/");
        res.set_content("ok", "text/plain");
    });
    IfxHttpResponsePtr response;
    ASSERT_TRUE(http->Get(server.Url(QStringLiteral("/c")), QStringLiteral("a=1; b=2"), response));
    EXPECT_EQ(server.LastRequest().Header("Cookie"), "a=1; b=2");
    // The pooled back-end reports its whole store, the other the header.
    const QString expected = GetParam() == Backend::Indy ? QStringLiteral("a=1; b=2; fresh=1")
                                                         : QStringLiteral("fresh=1; Path=/");
    EXPECT_EQ(response->GetCookies(), expected);
}

TEST_P(HttpRequestTest, RefusedConnectionIsTheCannotConnectClass)
{
    const QString url = QStringLiteral("http://127.0.0.1:%1/").arg(RefusedLoopbackPort());
    IfxHttpResponsePtr response;
    const auto raised = raisedBy<EfxHttpError>([&] { http->Get(url, QString(), response); });
    ASSERT_TRUE(raised);
    EXPECT_TRUE(http->SameError(*raised, 901));
    EXPECT_FALSE(http->SameError(*raised, 900));
    if (GetParam() == Backend::WinHttp) {
        EXPECT_TRUE(raised->Message().endsWith(QStringLiteral("\rError code: 7"))) << raised->Message().toStdString();
    }
    EXPECT_FALSE(http->SameError(Exception(QStringLiteral("other")), 901));
    EXPECT_FALSE(response);
}

TEST_P(HttpRequestTest, BodyCutShortIsAnErrorNeverAPartialAnswer)
{
    // A server that closes normally after part of the declared body, and
    // one that resets the connection there.
    HttpTestServer closing;
    closing.On("GET", "/cut", [](const httplib::Request &, httplib::Response &res) {
        res.set_content_provider(100000, "text/plain", [](size_t offset, size_t, httplib::DataSink &sink) {
            if (offset > 0)
                return false; // drop the connection after the first piece
            const std::string piece(30000, 'x');
            sink.write(piece.data(), piece.size());
            return true;
        });
    });
    ResettingServer resetting("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + QByteArray(30000, 'x'));

    for (const bool reset : {false, true}) {
        const QString url = reset ? resetting.Url(QStringLiteral("/cut")) : closing.Url(QStringLiteral("/cut"));
        IfxHttpResponsePtr response;
        // A reset is a lost connection for the pooled back-end only.
        const bool lost = reset && GetParam() == Backend::Indy;
        if (const auto raised = raisedBy<EfxHttpError>([&] { http->Get(url, QString(), response); })) {
            EXPECT_EQ(http->SameError(*raised, 901), lost) << raised->Message().toStdString() << ", reset " << reset;
        }
        EXPECT_FALSE(response);
    }
    // The pooled connection that failed is usable again.
    server.On("GET", "/ok", HttpTestServer::Text("fine"));
    QString text;
    EXPECT_TRUE(http->GetText(server.Url(QStringLiteral("/ok")), text));
    EXPECT_EQ(text, QStringLiteral("fine"));
}

TEST_P(HttpRequestTest, NoProxyMeansNoneEvenWhenTheEnvironmentNamesOne)
{
    // A proxy named by the environment must not be used: an empty proxy
    // server sends no proxy settings at all.
    const QByteArray saved = qgetenv("http_proxy");
    qputenv("http_proxy", QByteArray("http://127.0.0.1:") + QByteArray::number(RefusedLoopbackPort()));
    server.On("GET", "/direct", HttpTestServer::Text("direct"));
    QString text;
    const bool ok = http->GetText(server.Url(QStringLiteral("/direct")), text);
    if (saved.isNull())
        qunsetenv("http_proxy");
    else
        qputenv("http_proxy", saved);
    EXPECT_TRUE(ok);
    EXPECT_EQ(text, QStringLiteral("direct"));
}

INSTANTIATE_TEST_SUITE_P(Backends, HttpRequestTest, ::testing::Values(Backend::Indy, Backend::WinHttp),
                         [](const auto &info) { return info.param == Backend::Indy ? "Indy" : "WinHttp"; });

TEST(HttpBackends, IndyRefusesMethodsItDoesNotKnow)
{
    const IfxHttpLibPtr lib = CreateIndyHttpLib();
    HttpTestServer server;
    IfxHttpResponsePtr response;

    TfxHttpRequestParams getWithBody = InitRequestParams(QStringLiteral("GET"), server.Url());
    getWithBody.URLData = "x";
    TfxHttpRequestParams put = InitRequestParams(QStringLiteral("Put"), server.Url());
    const struct {
        TfxHttpRequestParams params;
        QString message;
    } cases[] = {
        {getWithBody, QStringLiteral("not impemented")},
        {put, QStringLiteral("HTTP (INDY): invalid request method \"Put\"")},
    };
    for (const auto &c : cases) {
        if (const auto raised = raisedBy<Exception>([&] { lib->DoRequest(c.params, response); })) {
            EXPECT_EQ(raised->Message(), c.message);
            EXPECT_FALSE(lib->SameError(*raised, 901));
        }
    }
    EXPECT_EQ(server.RequestCount(), 0);
}

TEST(HttpBackends, WinHttpAsksForIdentityEncoding)
{
    HttpTestServer server;
    server.On("GET", "/", HttpTestServer::Text("x"));
    const IfxHttpRequestPtr http = CreateHttpRequest(CreateWinHttpLib());
    IfxHttpResponsePtr response;
    ASSERT_TRUE(http->Get(server.Url(), QString(), response));
    EXPECT_EQ(server.LastRequest().Header("Accept-Encoding"), "identity");
}

namespace {

// A back-end that answers each URL from a table and records what it was
// asked; "https" needs no certificate here, the request object's rule is
// what is tested.
class TableLib : public IfxHttpLib {
public:
    struct Answer {
        int status;
        QString location;
    };
    std::map<QString, Answer> answers;
    QStringList asked;

    void DoRequest(const TfxHttpRequestParams &AParams, IfxHttpResponsePtr &Response) override
    {
        asked << AParams.URL;
        const Answer a = answers.at(AParams.URL);
        TfxCurlReply reply;
        reply.StatusCode = a.status;
        if (!a.location.isEmpty())
            reply.Headers << QStringLiteral("Location: ") + a.location;
        reply.Body = "body of " + AParams.URL.toUtf8();
        Response = std::make_shared<TfxHttpResponse>(std::move(reply), QString(), QString());
    }
    bool SameError(const std::exception &, int) override { return false; }
};

} // namespace

TEST(HttpRedirects, HttpsIsNeverGivenUpForAnotherScheme)
{
    const QString start = QStringLiteral("https://srv.example/app");
    const struct {
        const char *what;
        QString location;
        QString refusedAt; // empty: followed
    } cases[] = {
        {"to http", QStringLiteral("http://srv.example/app"), QStringLiteral("http://srv.example/app")},
        {"to HTTP in capitals", QStringLiteral("HTTP://srv.example:80/app"), QStringLiteral("http://srv.example:80/app")},
        {"protocol-relative stays https", QStringLiteral("//other.example/app"), QString()},
        {"to another https host", QStringLiteral("https://other.example/app"), QString()},
        {"to ftp", QStringLiteral("ftp://srv.example/app"), QStringLiteral("ftp://srv.example/app")},
    };
    for (const auto &c : cases) {
        auto lib = std::make_shared<TableLib>();
        lib->answers[start] = {302, c.location};
        lib->answers[QStringLiteral("https://other.example/app")] = {200, QString()};
        const IfxHttpRequestPtr http = CreateHttpRequest(lib);
        IfxHttpResponsePtr response;
        if (c.refusedAt.isEmpty()) {
            EXPECT_TRUE(http->PostData(start, "secret", response, QString())) << c.what;
            EXPECT_EQ(lib->asked, QStringList({start, QStringLiteral("https://other.example/app")})) << c.what;
            continue;
        }
        const auto refused = raisedBy<EfxRedirectRefused>([&] { http->PostData(start, "secret", response, QString()); });
        ASSERT_TRUE(refused) << c.what;
        EXPECT_TRUE(refused->Message().contains(start)) << refused->Message().toStdString();
        EXPECT_TRUE(refused->Message().contains(c.refusedAt)) << refused->Message().toStdString();
        // Nothing of the request went to the new address.
        EXPECT_EQ(lib->asked, QStringList({start})) << c.what;
    }
}

TEST(HttpRedirects, AChainMayReachHttpsButNeverLeaveIt)
{
    auto lib = std::make_shared<TableLib>();
    lib->answers[QStringLiteral("http://a.example/")] = {301, QStringLiteral("https://b.example/")};
    lib->answers[QStringLiteral("https://b.example/")] = {302, QStringLiteral("http://c.example/")};
    lib->answers[QStringLiteral("http://c.example/")] = {200, QString()};
    IfxHttpResponsePtr response;
    // The second hop leaves https again: refused even mid-way.
    EXPECT_TRUE(raisedBy<EfxRedirectRefused>(
        [&] { CreateHttpRequest(lib)->PostData(QStringLiteral("http://a.example/"), "x", response, QString()); }));
    EXPECT_EQ(lib->asked.size(), 2);
    lib->asked.clear();
    lib->answers[QStringLiteral("https://b.example/")] = {200, QString()};
    EXPECT_TRUE(CreateHttpRequest(lib)->PostData(QStringLiteral("http://a.example/"), "x", response, QString()));
    EXPECT_EQ(lib->asked, QStringList({QStringLiteral("http://a.example/"), QStringLiteral("https://b.example/")}));
}
