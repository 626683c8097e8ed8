// The CORBA transport over the real server interface library and the
// reference server's CORBA front end, on loopback, in a process of its own.
#include "base/Exception.h"
#include "common/MemIniFile.h"
#include "server/transport/CorbaIntf.h"
#include "support/ErrorText.h"
#include "support/LoopbackPort.h"
#include "tests/com/ComTestSupport.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>

namespace {

QString TrustCode(const QString &root, const QString &action)
{
    return QString::fromLatin1(QCryptographicHash::hash((root + action).toUtf8(), QCryptographicHash::Md5).toHex());
}

QString LoginDocument()
{
    return QStringLiteral("<SESSIONPROVIDER action=\"login\" LOGIN=\"nobody\" "
                          "PASSWORD=\"ver3:D41D8CD98F00B204E9800998ECF8427E\" BUDGET_ID=\"0\" "
                          "CURDATE=\"2024-05-01\" TRUST_CODE=\"%1\" zip_result=\"1\"/>")
        .arg(TrustCode(QStringLiteral("SESSIONPROVIDER"), QStringLiteral("login")));
}

QString EchoDocument(const QString &extra)
{
    return QStringLiteral("<REFTEST action=\"echo\" %1 TRUST_CODE=\"%2\" zip_result=\"1\"/>")
        .arg(extra, TrustCode(QStringLiteral("REFTEST"), QStringLiteral("echo")));
}

QString Attribute(const QString &text, const QString &name)
{
    const QRegularExpression re(name + QStringLiteral("=\"([^\"]*)\""));
    return re.match(text).captured(1);
}

class CorbaRoundTripTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Server = new QProcess;
        Server->start(QString::fromUtf8(CORBA_TEST_SERVER), {});
        if (Server->waitForStarted() && Server->waitForReadyRead(30000))
            Port = Server->readLine().trimmed().toInt();
    }
    static void TearDownTestSuite()
    {
        Server->closeWriteChannel(); // the server ends with its input
        if (!Server->waitForFinished(30000))
            Server->kill();
        delete Server;
        Server = nullptr;
    }
    void SetUp() override
    {
        ASSERT_GT(Port, 0) << Server->readAllStandardError().toStdString();
        ResetComTables();
        RegisterComLibrary(QString::fromUtf8(SERVINTF_LIBRARY));
    }
    void TearDown() override { ResetComTables(); }

    static std::unique_ptr<TCorbaIntf> Transport(const QString &server)
    {
        TMemIniFile ini;
        ini.SetText(QStringLiteral("[CORBA]\nServer=") + server);
        return std::make_unique<TCorbaIntf>(&ini);
    }
    static QString Here() { return QStringLiteral("127.0.0.1:%1").arg(Port); }

    static QProcess *Server;
    static int Port;
};

QProcess *CorbaRoundTripTest::Server = nullptr;
int CorbaRoundTripTest::Port = 0;

TEST_F(CorbaRoundTripTest, LoginThenBackgroundJobAndPackedBlocksBothWays)
{
    const auto corba = Transport(Here());
    corba->Connect(QStringLiteral("nobody"), false);

    QString answer;
    corba->ProcessJob(LoginDocument(), true, answer);
    bool ok = false;
    const qint64 session = Attribute(answer, QStringLiteral("SESSION_ID")).toLongLong(&ok);
    ASSERT_TRUE(ok) << answer.toStdString();
    corba->SetSessionID(session);

    // A task above the threshold goes packed; the server packs its answer.
    const QString big = QString(6000, QChar(0x0444));
    corba->ProcessJob(EchoDocument(QStringLiteral("note=\"%1\" size=\"20000\"").arg(big)), true, answer);
    EXPECT_EQ(Attribute(answer, QStringLiteral("note")), big);
    EXPECT_EQ(Attribute(answer, QStringLiteral("session_user")), QStringLiteral("nobody"));
    EXPECT_TRUE(answer.contains(QString(20000, QLatin1Char('x'))));

    // A background job: started, polled until done, fetched.
    const int job = corba->StartJob(EchoDocument(QStringLiteral("polls=\"2\" size=\"9000\"")));
    EXPECT_GT(job, 0);
    QString status;
    for (int poll = 0; poll < 10; ++poll) {
        corba->GetJobStatus(job, status);
        if (Attribute(status, QStringLiteral("global_completion_status"))
            == Attribute(status, QStringLiteral("global_work_amount")))
            break;
    }
    EXPECT_EQ(Attribute(status, QStringLiteral("global_completion_status")), QStringLiteral("2")) << status.toStdString();
    EXPECT_FALSE(corba->CancelJob(job)); // finished already
    QString result;
    corba->FetchJob(job, result);
    EXPECT_TRUE(result.startsWith(QLatin1String("<REFTEST"))) << result.left(200).toStdString();
    EXPECT_TRUE(result.contains(QString(9000, QLatin1Char('x'))));

    corba->GetMetadata(QStringLiteral("NOSUCH"), result);
    EXPECT_TRUE(result.startsWith(QLatin1String("error:"))) << result.toStdString();

    corba->BeforeLogout();
    corba->Disconnect();
}

TEST_F(CorbaRoundTripTest, UnreachableLocationGivesWayToTheNextAndAloneFails)
{
    const int dead = FreeLoopbackPort();
    const auto failover = Transport(QStringLiteral("127.0.0.1:%1;").arg(dead) + Here());
    failover->Connect(QStringLiteral("nobody"), false);
    QString answer;
    failover->ProcessJob(LoginDocument(), false, answer);
    EXPECT_FALSE(Attribute(answer, QStringLiteral("SESSION_ID")).isEmpty()) << answer.toStdString();

    const auto alone = Transport(QStringLiteral("127.0.0.1:%1").arg(dead));
    alone->Connect(QStringLiteral("nobody"), false);
    const auto raised = raisedBy<EOleSysError>([&] { alone->ProcessJob(LoginDocument(), false, answer); });
    ASSERT_TRUE(raised);
    EXPECT_EQ(raised->ErrorCode(), RPC_S_SERVER_UNAVAILABLE);
    EXPECT_TRUE(raised->Message().contains(QStringLiteral("127.0.0.1:%1").arg(dead))) << raised->Message().toStdString();
}

} // namespace
