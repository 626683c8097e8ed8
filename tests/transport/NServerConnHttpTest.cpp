#include "server/transport/NServerConnHttp.h"
#include "server/transport/AnswerLimit.h"

#include "common/MemIniFile.h"
#include "common/NError.h"
#include "common/VarsInit.h"
#include "server/transport/ClientIniParams.h"
#include "server/transport/Compression.h"

#include "support/HttpTestServer.h"
#include "support/ErrorText.h"
#include "support/TestPrint.h"

#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <mutex>
#include <gtest/gtest.h>

namespace {

const QString NoConnection = QStringLiteral("Нет соединения с сервером приложений.");

std::unique_ptr<TMemIniFile> iniFor(const QString &url, const QString &httpSection = QString())
{
    auto ini = std::make_unique<TMemIniFile>();
    ini->SetText(QStringLiteral("[SERVER]\nServerMode=http\n[HTTP]\nURL=") + url + QLatin1Char('\n') + httpSection);
    return ini;
}

class HttpConnectionTest : public ::testing::Test {
protected:
    HttpTestServer server;
    std::unique_ptr<TMemIniFile> ini = iniFor(server.Url(QStringLiteral("/srv")));
};

} // namespace

TEST_F(HttpConnectionTest, EveryOperationIsOneFormPost)
{
    TfxHTTPConnection connection(ini.get());
    EXPECT_EQ(connection.GetConnectionMode(), QStringLiteral("HTTP"));

    const QString task = QStringLiteral("<TASK name=\"a b\">Данные</TASK>");
    const QString taskEncoded = QStringLiteral("%3CTASK%20name%3D%22a%20b%22%3EДанные%3C%2FTASK%3E");
    const struct {
        const char *answer;
        std::function<QString()> call;
        QString body;
        QString result;
    } cases[] = {
        {"<RESULT>ok</RESULT>",
         [&] { QString r; connection.ProcessJob(task, false, r); return r; },
         QStringLiteral("method=job%5Fprocess&sessionid=0&task=") + taskEncoded, QStringLiteral("<RESULT>ok</RESULT>")},
        {"<JOB job_id=\"17\"/>", [&] { return QString::number(connection.StartJob(task)); },
         QStringLiteral("method=job%5Fstart&sessionid=0&task=") + taskEncoded, QStringLiteral("17")},
        {"<R ok=\"1\"/>", [&] { return QString::number(connection.CancelJob(17)); },
         QStringLiteral("method=job%5Fcancel&sessionid=0&job_id=17"), QStringLiteral("1")},
        {"<R ok=\"0\"/>", [&] { return QString::number(connection.CancelJob(18)); },
         QStringLiteral("method=job%5Fcancel&sessionid=0&job_id=18"), QStringLiteral("0")},
        {"<STATUS/>", [&] { QString r; connection.GetJobStatus(5, r); return r; },
         QStringLiteral("method=job%5Fget%5Fstatus&sessionid=0&job_id=5"), QStringLiteral("<STATUS/>")},
        {"<FETCH>Ж</FETCH>", [&] { QString r; connection.FetchJob(5, r); return r; },
         QStringLiteral("method=job%5Ffetch&sessionid=0&job_id=5"), QStringLiteral("<FETCH>Ж</FETCH>")},
        {"<META/>", [&] { QString r; connection.GetMetadata(QStringLiteral("prov.x"), r); return r; },
         QStringLiteral("method=get%5Fmetadata&sessionid=0&provider_name=prov%2Ex"), QStringLiteral("<META/>")},
    };
    for (const auto &c : cases) {
        server.On("POST", "/srv", HttpTestServer::Text(c.answer, 200, "text/xml"));
        EXPECT_EQ(c.call(), c.result) << c.answer;
        const auto request = server.LastRequest();
        EXPECT_EQ(request.body, c.body.toStdString());
        EXPECT_EQ(request.Header("Content-Type"), "application/x-www-form-urlencoded;charset=utf-8");
        EXPECT_FALSE(request.HasHeader("method"));
    }

    // The session identifier goes with every request until Disconnect.
    server.On("POST", "/srv", HttpTestServer::Text("<STATUS/>"));
    QString status;
    connection.SetSessionID(9007199254740993LL);
    connection.GetJobStatus(1, status);
    EXPECT_EQ(server.LastRequest().params.find("sessionid")->second, "9007199254740993");
    connection.Disconnect();
    connection.GetJobStatus(1, status);
    EXPECT_EQ(server.LastRequest().params.find("sessionid")->second, "0");
}

TEST_F(HttpConnectionTest, CompressedProcessJobIsARawBody)
{
    QByteArray received;
    server.On("POST", "/srv", [&](const httplib::Request &req, httplib::Response &res) {
        received = QByteArray::fromStdString(req.body);
        // Answer compressed, with a tail of blanks that unpacking drops.
        QByteArray answer = "<RESULT>" + QByteArray(20000, 'r') + "</RESULT>\r\n  ";
        CompressBytes(answer);
        res.set_content(answer.toStdString(), "application/octet-stream");
    });
    TfxHTTPConnection connection(ini.get());
    connection.SetSessionID(77);

    const QString small = QStringLiteral("<TASK>") + QString(8192 - 13, QLatin1Char('s')) + QStringLiteral("</TASK>");
    ASSERT_EQ(small.toUtf8().size(), 8192);
    const QString large = QStringLiteral("<TASK>") + QString(20000, QChar(0x0416)) + QStringLiteral("</TASK>");
    for (const QString &task : {small, large}) {
        QString result;
        connection.ProcessJob(task, true, result);
        EXPECT_EQ(result, QStringLiteral("<RESULT>") + QString(20000, QLatin1Char('r')) + QStringLiteral("</RESULT>"));
        const auto request = server.LastRequest();
        EXPECT_EQ(request.Header("Content-Type"), "application/octet-stream");
        EXPECT_EQ(request.Header("method"), "job_process");
        EXPECT_EQ(request.Header("sessionid"), "77");
        QByteArray unpacked = received;
        DecompressBytes(unpacked);
        EXPECT_EQ(unpacked, task.toUtf8());
        EXPECT_EQ(received.startsWith("gzipv2"), task.size() > 8192) << task.size();
    }
}

TEST_F(HttpConnectionTest, FailuresRaiseTheirOwnErrors)
{
    TfxHTTPConnection connection(ini.get());
    const struct {
        const char *what;
        HttpTestServer::Handler handler;
        std::function<void()> call;
        QString message;
    } cases[] = {
        {"status 500", HttpTestServer::Text("boom", 500), [&] { connection.StartJob(QStringLiteral("t")); },
         QStringLiteral("HTTP/1.1 500 Internal Server Error")},
        {"no job_id", HttpTestServer::Text("<JOB id=\"1\"/>"), [&] { connection.StartJob(QStringLiteral("t")); },
         QStringLiteral("XMLPr.ExtractVal:\rXML format error!")},
        {"no ok", HttpTestServer::Text("<R/>"), [&] { connection.CancelJob(1); },
         QStringLiteral("XMLPr.ExtractVal:\rXML format error!")},
        {"marker without gzip", HttpTestServer::Text("gzipv2<RESULT/>"),
         [&] { QString r; connection.FetchJob(1, r); },
         QStringLiteral("Ответ сервера на запрос job_fetch начинается с \"gzipv2\", но сжатый блок повреждён: data error")},
    };
    for (const auto &c : cases) {
        server.On("POST", "/srv", c.handler);
        try {
            c.call();
            ADD_FAILURE() << c.what << ": no error";
        } catch (const ENError &e) {
            ADD_FAILURE() << c.what << ": unexpected ENError " << e.Message().toStdString();
        } catch (const Exception &e) {
            EXPECT_EQ(e.Message(), c.message) << c.what;
        }
    }
    server.On("POST", "/srv", HttpTestServer::Text("<JOB job_id=\"x1\"/>"));
    EXPECT_THROW(connection.StartJob(QStringLiteral("t")), EConvertError);
}

TEST_F(HttpConnectionTest, AnswersPastTheLimitAreRefused)
{
    TfxHTTPConnection connection(ini.get());
    auto limit = std::make_unique<TAnswerLimitScope>(1000);
    QByteArray packed(20000, 'x'); // packed only past 8192 bytes
    CompressBytes(packed);
    ASSERT_LT(packed.size(), 1000);
    const QString refused = QStringLiteral("Ответ сервера на запрос job_fetch больше допустимых 1000 байт и отклонён");
    const struct {
        const char *what;
        HttpTestServer::Handler handler;
        QString message; // empty: taken
    } cases[] = {
        {"at the limit", HttpTestServer::Text(std::string(1000, 'x')), QString()},
        {"one byte past it", HttpTestServer::Text(std::string(1001, 'x')), refused},
        {"chunked past it",
         [](const httplib::Request &, httplib::Response &res) {
             res.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink &sink) {
                 return sink.write(std::string(600, 'x').data(), 600);
             });
         },
         refused},
        {"small, but unpacking past it", HttpTestServer::Text(packed.toStdString()), refused},
    };
    for (const auto &c : cases) {
        server.On("POST", "/srv", c.handler);
        QString result;
        if (c.message.isEmpty()) {
            connection.FetchJob(1, result);
            EXPECT_EQ(result.size(), 1000) << c.what;
        } else {
            const auto raised = raisedBy<EAnswerTooLarge>([&] { connection.FetchJob(1, result); });
            ASSERT_TRUE(raised) << c.what;
            EXPECT_EQ(raised->Message(), c.message) << c.what;
        }
    }
    // The scope's end gives the default back.
    limit.reset();
    EXPECT_EQ(AnswerLimit(), DefaultAnswerLimit);
    server.On("POST", "/srv", HttpTestServer::Text(std::string(1001, 'x')));
    QString result;
    connection.FetchJob(1, result);
    EXPECT_EQ(result.size(), 1001);
}

TEST_F(HttpConnectionTest, UnreachableServerIsALostConnection)
{
    // Refused on both back-ends; a reset in the middle of the body on the
    // pooled one.
    ResettingServer resetting("HTTP/1.1 200 OK\r\nContent-Length: 50000\r\n\r\n<RESULT>");
    const QString refusedUrl = QStringLiteral("http://127.0.0.1:%1/srv").arg(RefusedLoopbackPort());
    const struct {
        QString url, lib;
    } cases[] = {
        {refusedUrl, QStringLiteral("INDY")},
        {refusedUrl, QStringLiteral("winhttp")},
        {resetting.Url(QStringLiteral("/srv")), QString()},
    };
    for (const auto &c : cases) {
        const auto settings = iniFor(c.url, QStringLiteral("HttpLib=") + c.lib + QLatin1Char('\n'));
        TfxHTTPConnection connection(settings.get());
        SCOPED_TRACE(c.url.toStdString() + " " + c.lib.toStdString());
        QString result;
        const auto raised = raisedBy<ENError>([&] { connection.ProcessJob(QStringLiteral("<TASK/>"), false, result); });
        if (!raised)
            continue;
        EXPECT_EQ(raised->Code(), E_ABORT);
        EXPECT_TRUE(raised->IsServerConnectionInvalid());
        EXPECT_TRUE(raised->Message().startsWith(NoConnection + QStringLiteral("\r\r"))) << raised->Message().toStdString();
        EXPECT_GT(raised->Message().size(), NoConnection.size() + 2); // the back-end's text follows
    }
}

// A job sent ahead goes out at once and once only: the ProcessJob of the
// same text and form takes its answer, or its failure; any other call lets
// it end, drops it and goes after it, so the server sees the caller's order.
TEST_F(HttpConnectionTest, AJobSentAheadIsSentOnceInTheCallersOrder)
{
    std::mutex lock;
    std::vector<std::string> seen;
    server.On("POST", "/srv", [&](const httplib::Request &req, httplib::Response &res) {
        const bool form = req.has_param("method");
        const std::string method = form ? req.get_param_value("method") : req.get_header_value("method");
        const std::string task = form ? req.get_param_value("task") : req.body;
        std::lock_guard guard(lock);
        seen.push_back(method + " " + task + (form ? "" : " raw"));
        res.set_content("<R>" + task + "</R>", "text/xml");
    });
    TfxHTTPConnection connection(ini.get());
    QString result;
    connection.SendAhead(QStringLiteral("<A/>"), false);
    connection.ProcessJob(QStringLiteral("<A/>"), false, result);
    EXPECT_EQ(result, QStringLiteral("<R><A/></R>"));
    connection.SendAhead(QStringLiteral("<B/>"), false);
    connection.ProcessJob(QStringLiteral("<C/>"), false, result);
    EXPECT_EQ(result, QStringLiteral("<R><C/></R>"));
    connection.SendAhead(QStringLiteral("<D/>"), true);
    connection.ProcessJob(QStringLiteral("<D/>"), false, result);
    EXPECT_EQ(result, QStringLiteral("<R><D/></R>"));
    connection.SendAhead(QStringLiteral("<E/>"), true);
    connection.GetJobStatus(3, result);
    {
        std::lock_guard guard(lock);
        EXPECT_EQ(seen, (std::vector<std::string>{"job_process <A/>", "job_process <B/>", "job_process <C/>",
                                                  "job_process <D/> raw", "job_process <D/>", "job_process <E/> raw",
                                                  "job_get_status "}));
    }
    // Left to the connection's end, which lets it finish (it may or may
    // not have reached the server by then).
    connection.SendAhead(QStringLiteral("<F/>"), true);

    const auto refused = iniFor(QStringLiteral("http://127.0.0.1:%1/srv").arg(RefusedLoopbackPort()));
    TfxHTTPConnection unreachable(refused.get());
    unreachable.SendAhead(QStringLiteral("<G/>"), false);
    const auto raised = raisedBy<ENError>([&] { unreachable.ProcessJob(QStringLiteral("<G/>"), false, result); });
    ASSERT_TRUE(raised);
    EXPECT_EQ(raised->Code(), E_ABORT);
    EXPECT_TRUE(raised->Message().startsWith(NoConnection)) << raised->Message().toStdString();
}

TEST_F(HttpConnectionTest, HttpLibSettingChoosesTheBackend)
{
    server.On("POST", "/srv", HttpTestServer::Text("<S/>"));
    for (const QString &lib : {QString(), QStringLiteral("indy"), QStringLiteral("WinHttp")}) {
        server.ClearRequests();
        const auto settings = iniFor(server.Url(QStringLiteral("/srv")), QStringLiteral("HttpLib=") + lib + QLatin1Char('\n'));
        TfxHTTPConnection connection(settings.get());
        QString status;
        connection.GetJobStatus(1, status);
        connection.GetJobStatus(2, status);
        const bool winHttp = lib.compare(QStringLiteral("winhttp"), Qt::CaseInsensitive) == 0;
        EXPECT_EQ(server.LastRequest().Header("Accept-Encoding") == "identity", winHttp) << lib.toStdString();
        EXPECT_EQ(server.ConnectionCount(), winHttp ? 2 : 1) << lib.toStdString();
    }
}

TEST(HttpConnectionSettings, ProxySettingsFromTheHttpSection)
{
    const QByteArray savedHttps = qgetenv("https_proxy");
    qputenv("https_proxy", "user-proxy.example:8081");
    const struct {
        QString keys;
        QString server, port;
        bool autoAuth;
        QString user, password;
    } cases[] = {
        {QString(), QString(), QString(), false, QString(), QString()},
        {QStringLiteral("ProxyServer=p.example\nProxyPort=3128\n"), QStringLiteral("p.example"),
         QStringLiteral("3128"), true, QString(), QString()},
        {QStringLiteral("ProxyEnable=no\nProxyServer=p.example\n"), QString(), QString(), false, QString(), QString()},
        {QStringLiteral("ProxyEnable=true\n"), QStringLiteral("user-proxy.example"), QStringLiteral("8081"), true,
         QString(), QString()},
        {QStringLiteral("ProxyEnable=TRUE\nProxyServer=p\nProxyAuthentication=Manual\nProxyUser=u\nProxyPassword=pw\n"),
         QStringLiteral("p"), QString(), false, QStringLiteral("u"), QStringLiteral("pw")},
        {QStringLiteral("ProxyServer=p\nProxyAuthentication=true\nProxyUser=u\nProxyPassword=pw\n"),
         QStringLiteral("p"), QString(), false, QStringLiteral("u"), QStringLiteral("pw")},
        {QStringLiteral("ProxyServer=p\nProxyAuthentication=NONE\nProxyUser=u\nProxyPassword=pw\n"),
         QStringLiteral("p"), QString(), false, QString(), QString()},
        {QStringLiteral("ProxyServer=p\nProxyAuthentication=auto\nProxyUser=u\n"), QStringLiteral("p"), QString(),
         true, QString(), QString()},
    };
    for (const auto &c : cases) {
        const auto ini = iniFor(QStringLiteral("http://127.0.0.1:1/"), c.keys);
        TfxHTTPConnection connection(ini.get());
        const IfxHttpRequestPtr &http = connection.HTTP();
        const std::string label = c.keys.toStdString();
        EXPECT_EQ(http->GetProxyServer(), c.server) << label;
        EXPECT_EQ(http->GetProxyPort(), c.port) << label;
        EXPECT_EQ(http->GetProxyAutoAuth(), c.autoAuth) << label;
        EXPECT_EQ(http->GetProxyUserName(), c.user) << label;
        EXPECT_EQ(http->GetProxyPassword(), c.password) << label;
    }
    if (savedHttps.isNull())
        qunsetenv("https_proxy");
    else
        qputenv("https_proxy", savedHttps);
}

TEST(HttpConnectionSettings, WithoutAnIniObjectTheProgramSettingsAreUsed)
{
    HttpTestServer server;
    server.On("POST", "/app", HttpTestServer::Text("<JOB job_id=\"5\"/>"));
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("Tarvo2Clnt.ini"));
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(("ServerMode=HTTP\nHttpLib=WINHTTP\nURL=" + server.Url(QStringLiteral("/app")) + "\n").toUtf8());
    file.close();
    Vars().IniFileName = name;
    ResetClientParams();

    TfxHTTPConnection connection(nullptr);
    EXPECT_EQ(connection.URL(), server.Url(QStringLiteral("/app")));
    EXPECT_EQ(connection.StartJob(QStringLiteral("<T/>")), 5);
    EXPECT_EQ(server.LastRequest().Header("Accept-Encoding"), "identity");

    ResetClientParams();
    ResetVars();
}
