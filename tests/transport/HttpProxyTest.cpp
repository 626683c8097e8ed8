// The proxy paths: a real proxy (tinyproxy with basic authentication) on
// loopback, and the user's proxy setting read from the registry or the
// environment.
#include "common/NError.h"
#include "common/Log.h"
#include "common/MemIniFile.h"
#include "platform/Registry.h"
#include "server/transport/HTTPClient.h"
#include "server/transport/HTTPLib_Indy.h"
#include "server/transport/HTTPLib_WinHttp.h"
#include "server/transport/NServerConnHttp.h"

#include "support/HttpTestServer.h"
#include "support/LogText.h"
#include "support/TinyProxy.h"
#include "support/ErrorText.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

const QString ProxyUser = QStringLiteral("proxyuser");
const QString ProxyPassword = QStringLiteral("Pr0xy-s3cret");

class ProxyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!TTinyProxy::Installed())
            GTEST_SKIP() << "tinyproxy is not installed (" << TTinyProxy::Program().toStdString()
                         << "); the proxy path is not tested";
        ASSERT_TRUE(proxy.Start(ProxyUser, ProxyPassword)) << proxy.Output().toStdString();
        server.On("POST", "/srv", [](const httplib::Request &req, httplib::Response &res) {
            res.set_content("<R via=\"" + req.get_header_value("Via") + "\"/>", "text/xml");
        });
    }
    TTinyProxy proxy;
    HttpTestServer server;
};

} // namespace

TEST_F(ProxyTest, BasicCredentialsOpenTheProxyOnBothBackends)
{
    for (const bool pooled : {true, false}) {
        const IfxHttpRequestPtr http = CreateHttpRequest(pooled ? CreateIndyHttpLib() : CreateWinHttpLib());
        http->SetProxyServer(QStringLiteral("127.0.0.1"));
        http->SetProxyPort(QString::number(proxy.Port()));
        http->SetProxyUserName(ProxyUser);
        http->SetProxyPassword(ProxyPassword);
        QString text;
        ASSERT_TRUE(http->PostFormText(server.Url(QStringLiteral("/srv")), QStringLiteral("a=1"), text))
            << (pooled ? "pooled" : "unpooled");
        EXPECT_TRUE(text.contains(QStringLiteral("tinyproxy"))) << text.toStdString();

        // Wrong or missing credentials are the proxy's refusal (tinyproxy
        // answers 401 or 407), not a transport error. GET, because the proxy
        // drops a refused request's unread body with a reset.
        for (const QString &password : {QStringLiteral("wrong-one"), QString()}) {
            http->SetProxyUserName(password.isEmpty() ? QString() : ProxyUser);
            http->SetProxyPassword(password);
            IfxHttpResponsePtr response;
            EXPECT_FALSE(http->Get(server.Url(QStringLiteral("/srv")), QString(), response));
            ASSERT_TRUE(response);
            EXPECT_TRUE(response->GetStatusCode() == 401 || response->GetStatusCode() == 407)
                << response->GetStatusCode();
        }
    }
    EXPECT_EQ(server.RequestCount(), 2);
}

TEST_F(ProxyTest, ConnectionWithManualProxyAuthentication)
{
    TMemIniFile ini;
    ini.SetText(QStringLiteral("[SERVER]\nServerMode=HTTP\n[HTTP]\nURL=%1\nProxyServer=127.0.0.1\nProxyPort=%2\n"
                               "ProxyAuthentication=manual\nProxyUser=%3\nProxyPassword=%4\n")
                    .arg(server.Url(QStringLiteral("/srv")))
                    .arg(proxy.Port())
                    .arg(ProxyUser, ProxyPassword));
    TfxHTTPConnection connection(&ini);
    QString status;
    connection.GetJobStatus(3, status);
    EXPECT_TRUE(status.contains(QStringLiteral("tinyproxy"))) << status.toStdString();
    EXPECT_EQ(server.LastRequest().params.find("job_id")->second, "3");

}

TEST(ProxySettings, ProxyFromRegistryThenEnvironment)
{
    const QString key = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings");
    const QByteArray savedHttps = qgetenv("https_proxy");
    const QByteArray savedHttp = qgetenv("http_proxy");
    qunsetenv("https_proxy");
    qunsetenv("HTTPS_PROXY");
    qputenv("http_proxy", "http://envproxy.example:8080/");

    const struct {
        const char *registry; // nullptr: no value
        QString server, port;
    } cases[] = {
        {"proxy.corp.example:3128", QStringLiteral("proxy.corp.example"), QStringLiteral("3128")},
        {"  proxy.corp.example  ", QStringLiteral("proxy.corp.example"), QString()},
        {" host : 81 ", QStringLiteral("host"), QStringLiteral("81")},
        {"", QStringLiteral("envproxy.example"), QStringLiteral("8080")},
        {nullptr, QStringLiteral("envproxy.example"), QStringLiteral("8080")},
    };
    for (const auto &c : cases) {
        {
            platform::TRegistry reg;
            reg.DeleteKey(QStringLiteral("\\") + key);
            if (c.registry) {
                ASSERT_TRUE(reg.OpenKey(key, true));
                reg.WriteString(QStringLiteral("ProxyServer"), QString::fromUtf8(c.registry));
            }
        }
        QString server, port;
        EXPECT_TRUE(ReadSystemProxy(server, port)) << c.registry;
        EXPECT_EQ(server, c.server) << c.registry;
        EXPECT_EQ(port, c.port) << c.registry;
    }

    // Nothing anywhere: no proxy, and the request object keeps its settings.
    qunsetenv("http_proxy");
    QString server = QStringLiteral("x"), port = QStringLiteral("y");
    EXPECT_FALSE(ReadSystemProxy(server, port));
    EXPECT_TRUE(server.isEmpty());
    const IfxHttpRequestPtr http = CreateHttpRequest(CreateIndyHttpLib());
    http->SetProxyServer(QStringLiteral("kept"));
    EXPECT_FALSE(http->UseSystemProxy());
    EXPECT_EQ(http->GetProxyServer(), QStringLiteral("kept"));

    qputenv("https_proxy", "secure.example:3129");
    EXPECT_TRUE(http->UseSystemProxy());
    EXPECT_EQ(http->GetProxyServer(), QStringLiteral("secure.example"));
    EXPECT_EQ(http->GetProxyPort(), QStringLiteral("3129"));

    qunsetenv("https_proxy");
    if (!savedHttps.isNull())
        qputenv("https_proxy", savedHttps);
    if (!savedHttp.isNull())
        qputenv("http_proxy", savedHttp);
}

TEST(ProxySettings, ProxyPasswordStaysOutOfErrorsAndLog)
{
    // The proxy cannot be reached: the failure is a lost connection whose
    // text, logged as the update run logs it, names no credentials.
    TMemIniFile ini;
    ini.SetText(QStringLiteral("[HTTP]\nURL=http://127.0.0.1:1/srv\nProxyServer=127.0.0.1\nProxyPort=%1\n"
                               "ProxyAuthentication=MANUAL\nProxyUser=%2\nProxyPassword=%3\n")
                    .arg(RefusedLoopbackPort())
                    .arg(ProxyUser, ProxyPassword));
    InitLog();
    for (const QString &lib : {QStringLiteral("INDY"), QStringLiteral("WINHTTP")}) {
        ini.WriteString(QStringLiteral("HTTP"), QStringLiteral("HttpLib"), lib);
        TfxHTTPConnection connection(&ini);
        if (const auto raised = raisedBy<ENError>([&] { connection.StartJob(QStringLiteral("<T/>")); })) {
            EXPECT_TRUE(raised->IsServerConnectionInvalid()) << raised->Message().toStdString();
            EXPECT_FALSE(raised->Message().contains(ProxyPassword));
            LogError(*raised);
        }
    }
    const QString text = LogText();
    EXPECT_TRUE(text.contains(QStringLiteral("ENError"))) << text.toStdString();
    EXPECT_FALSE(text.contains(ProxyPassword));
}
