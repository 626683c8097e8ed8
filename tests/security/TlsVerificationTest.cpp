// HTTPS peers are verified: a server whose certificate does not lead to a
// trusted authority, or names another host, is refused by both back-ends
// before any request reaches it; the authority named by the CAFile setting
// makes it trusted.
#include "TestPki.h"
#include "tools/refserver/ExclusivePort.h"

#include "common/MemIniFile.h"
#include "common/VarsInit.h"
#include "server/transport/ClientIniParams.h"
#include "server/transport/HTTPClient.h"
#include "server/transport/HTTPLib_Curl.h"
#include "server/transport/HTTPLib_Indy.h"
#include "server/transport/HTTPLib_WinHttp.h"
#include "server/transport/NServerConnHttp.h"
#include "support/ErrorText.h"

#include <httplib.h>

#include <QFile>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>

namespace {

// An HTTPS server on 127.0.0.1 that answers every POST with "<OK/>" and
// counts the requests that reached it.
class TlsServer {
public:
    // Once the constructor returns, the server is running and its port is known, so a test can
    // connect at once. Both throws come before the thread is started: the destructor does not run
    // for a half-built object, and destroying a thread that was not joined would end the process.
    explicit TlsServer(const TTestPki::TPair &identity)
        : FServer(QFile::encodeName(identity.Cert).constData(), QFile::encodeName(identity.Key).constData())
    {
        if (!FServer.is_valid())
            throw std::runtime_error("TlsServer: certificate or key not accepted");
        FServer.Post(".*", [this](const httplib::Request &, httplib::Response &res) {
            ++FRequests;
            res.set_content("<OK/>", "text/xml");
        });
        // The options apply when the listening socket is created, so they have to be set before
        // the bind.
        FServer.set_socket_options(refserver::ExclusivePortOptions);
        FPort = FServer.bind_to_any_port("127.0.0.1");
        if (FPort <= 0)
            throw std::runtime_error("TlsServer: cannot bind to 127.0.0.1");
        FThread = std::thread([this] { FServer.listen_after_bind(); });
        // Waits for the listening loop to start, so that a later stop() finds a running server to
        // end and the join in the destructor can return.
        while (!FServer.is_running())
            std::this_thread::yield();
    }
    ~TlsServer()
    {
        // Stopping makes listen_after_bind return, which lets the thread finish. The join must
        // come before the members go, since the handler still uses FRequests.
        FServer.stop();
        FThread.join();
    }
    QString Url(const QString &host = QStringLiteral("127.0.0.1")) const
    {
        return QStringLiteral("https://%1:%2/srv").arg(host).arg(FPort);
    }
    int Requests() const { return FRequests.load(); }

private:
    httplib::SSLServer FServer;
    std::thread FThread;
    int FPort = 0;
    // Counted on the server's threads and read on the test's thread, hence atomic.
    std::atomic<int> FRequests{0};
};

// GoogleTest builds a new fixture for each test, so each starts with its own authorities and a
// server that has counted no requests.
class TlsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pki.IsValid());
        authority = pki.MakeAuthority(QStringLiteral("Test authority"));
        otherAuthority = pki.MakeAuthority(QStringLiteral("Other authority"));
        // Only the first authority signs the server; the other one is equally well formed but has
        // no part in the chain. The address is given as an IP entry because clients connect by
        // address, not by host name.
        server = std::make_unique<TlsServer>(
            pki.MakeServer(authority, QStringLiteral("127.0.0.1"), {QStringLiteral("IP:127.0.0.1")}));
    }

    // The curl code of the refusal, or 0 when the request went through.
    static int PostCode(const IfxHttpRequestPtr &http, const QString &url)
    {
        // Only EfxHttpError becomes a code; an exception of another type leaves the function and
        // fails the test.
        try {
            QString text;
            EXPECT_TRUE(http->PostFormText(url, QStringLiteral("a=1"), text));
            EXPECT_EQ(text, QStringLiteral("<OK/>"));
            return 0;
        } catch (const EfxHttpError &e) {
            return e.CurlCode();
        }
    }

    // True picks the back-end that keeps connections for reuse, false the other one.
    static IfxHttpLibPtr Backend(bool pooled) { return pooled ? CreateIndyHttpLib() : CreateWinHttpLib(); }

    TTestPki pki;
    TTestPki::TPair authority, otherAuthority;
    std::unique_ptr<TlsServer> server;
};

} // namespace

TEST_F(TlsTest, CertificateIsVerifiedAgainstTheConfiguredAuthority)
{
    const TlsServer wrongName(
        pki.MakeServer(authority, QStringLiteral("localhost"), {QStringLiteral("DNS:localhost")}));
    const struct {
        const char *what;
        const TlsServer &peer;
        // An empty name stands for the system store, which does not know the test authorities. A
        // missing bundle has its own code, so the test would notice a silent fall-back to that
        // store.
        QString caFile;
        int code; // 0: accepted
    } cases[] = {
        {"system store only", *server, QString(), CURLE_PEER_FAILED_VERIFICATION},
        {"another authority", *server, otherAuthority.Cert, CURLE_PEER_FAILED_VERIFICATION},
        {"bundle that does not exist", *server, pki.Path(QStringLiteral("missing.pem")), CURLE_SSL_CACERT_BADFILE},
        {"certificate for another host", wrongName, authority.Cert, CURLE_PEER_FAILED_VERIFICATION},
        {"its authority", *server, authority.Cert, 0},
    };
    for (const bool pooled : {true, false}) {
        for (const auto &c : cases) {
            // The servers are shared by all ten runs, so the difference is checked and not the
            // total: the accepted case takes the count from 0 to 1 with the first back-end and
            // from 1 to 2 with the second.
            const int before = c.peer.Requests();
            const IfxHttpRequestPtr http = CreateHttpRequest(Backend(pooled));
            http->SetCAFile(c.caFile);
            EXPECT_EQ(PostCode(http, c.peer.Url()), c.code) << c.what << (pooled ? ", pooled" : ", unpooled");
            // A refused peer never sees the request (and so no form body).
            EXPECT_EQ(c.peer.Requests() - before, c.code == 0 ? 1 : 0) << c.what;
        }
    }
}

TEST_F(TlsTest, PooledConnectionIsNotReusedUnderOtherTrust)
{
    // A kept-alive connection verified with the authority must not carry a
    // request whose settings no longer trust it.
    const IfxHttpRequestPtr http = CreateHttpRequest(CreateIndyHttpLib());
    // One request object is kept throughout, and the second post gives it the chance to reuse the
    // first one's connection. Only the CA file changes afterwards, so a refusal shows that the new
    // setting was applied.
    http->SetCAFile(authority.Cert);
    EXPECT_EQ(PostCode(http, server->Url()), 0);
    EXPECT_EQ(PostCode(http, server->Url()), 0);
    http->SetCAFile(QString());
    EXPECT_EQ(PostCode(http, server->Url()), CURLE_PEER_FAILED_VERIFICATION);
    http->SetCAFile(otherAuthority.Cert);
    EXPECT_EQ(PostCode(http, server->Url()), CURLE_PEER_FAILED_VERIFICATION);
    // The two accepted posts were counted and the two refused ones were not.
    EXPECT_EQ(server->Requests(), 2);
}

TEST_F(TlsTest, ConnectionTakesTheAuthorityFromItsSettings)
{
    // CAFile beside the settings file, named relatively, in section HTTP of
    // an INI object and through ClientParams; without it the server is refused.
    QFile::copy(authority.Cert, pki.Path(QStringLiteral("company-ca.pem")));
    const QString iniFile = pki.Path(QStringLiteral("Tarvo2Clnt.ini"));
    // Truncating matters: the later write without CAFile must leave nothing of the earlier text.
    // The two-argument form of arg fills both places in one pass, so a percent sign in either
    // value is not taken for a placeholder.
    const auto writeIni = [&](const QString &httpKeys) {
        QFile file(iniFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QStringLiteral("[SERVER]\nServerMode=HTTP\n[HTTP]\nURL=%1\n%2").arg(server->Url(), httpKeys).toUtf8());
    };
    const QString savedIni = Vars().IniFileName;
    for (const QString &lib : {QStringLiteral("INDY"), QStringLiteral("WINHTTP")}) {
        writeIni(QStringLiteral("HttpLib=%1\nCAFile=company-ca.pem\n").arg(lib));
        {
            const TMemIniFile ini(iniFile);
            TfxHTTPConnection connection(&ini);
            QString status;
            connection.GetJobStatus(1, status);
            EXPECT_EQ(status, QStringLiteral("<OK/>")) << lib.toStdString();
        }
        {
            // The path is changed before the reset, so that parameters loaded afterwards come from
            // the file just written. The connection gets no INI object here and has to use them.
            Vars().IniFileName = iniFile;
            ResetClientParams();
            TfxHTTPConnection connection(nullptr);
            QString status;
            connection.GetJobStatus(2, status);
            EXPECT_EQ(status, QStringLiteral("<OK/>")) << lib.toStdString();
        }

        writeIni(QStringLiteral("HttpLib=%1\n").arg(lib));
        const TMemIniFile ini(iniFile);
        TfxHTTPConnection connection(&ini);
        QString status;
        // The same server and back-end as above, now without CAFile: the error has to speak of the
        // certificate, so a failure for some other reason does not pass.
        const QString message = messageOf<Exception>([&] { connection.GetJobStatus(3, status); });
        EXPECT_TRUE(message.contains(QStringLiteral("certificate"), Qt::CaseInsensitive))
            << "an untrusted server was accepted, " << lib.toStdString() << ": " << message.toStdString();
    }
    // The path and the parameters are global to the process, so they are put back for the tests
    // that follow.
    Vars().IniFileName = savedIni;
    ResetClientParams();
    // Two accepted connections for each of the two libraries make 4; the refused third one adds
    // nothing.
    EXPECT_EQ(server->Requests(), 4);
}
