// The session over the reference server: login and logout, the existing
// session question, logout failures, the transport and flag settings.
#include "ServerFixture.h"

#include "common/Log.h"
#include "common/NError.h"
#include "server/transport/CorbaFactory.h"
#include "server/transport/NServerConnHttp.h"
#include "support/ErrorText.h"
#include "support/LogText.h"
#include "tools/refserver/RefDocuments.h"

#include <QCryptographicHash>
#include <QDate>
#include <QFile>

namespace {

// Gives the first logged task whose root has this action, or an empty string when none matches, so
// a missing task shows up as failed attribute checks.
QString taskWith(const QStringList &tasks, const QString &action)
{
    for (const QString &task : tasks)
        if (RootAttr(task, QStringLiteral("action")) == action)
            return task;
    return {};
}

TDateTime may7()
{
    return EncodeDate(2019, 5, 7);
}

} // namespace

using SessionTest = ServerFixture;

TEST_F(SessionTest, OpenNoBodyLogsInOnceAndCloseLogsOut)
{
    Server->Close(false); // inactive: nothing is sent
    EXPECT_TRUE(Protocol.RequestLog().isEmpty());

    Server->OpenNoBody();
    ASSERT_TRUE(Server->Active());
    EXPECT_EQ(Protocol.SessionUser(Server->SessionID()), QStringLiteral("nobody"));
    // With the "nobody" session already open, the second call must send nothing; the login count
    // of 1 below proves it.
    Server->OpenNoBody();
    EXPECT_EQ(CountOf(Protocol.RequestLog(), QStringLiteral("SESSIONPROVIDER/login")), 1);

    Server->Close(false);
    EXPECT_FALSE(Server->Active());
    EXPECT_EQ(Protocol.SessionCount(), 0);
    EXPECT_EQ(Server->InteractiveLockCount(), 0);
    // The connection object outlives Close, so its session number can still be inspected. The
    // pointer form of dynamic_cast gives null for another transport, which the assertion catches
    // before the dereference.
    const auto *http = dynamic_cast<TfxHTTPConnection *>(Server->Connection().get());
    ASSERT_NE(http, nullptr);
    EXPECT_EQ(http->SessionID(), 0);
}

TEST_F(SessionTest, OpenNoBodyClosesAnotherUsersSessionFirst)
{
    Protocol.AddUser(QStringLiteral("ivanov"), QStringLiteral("секрет"));
    Server->Open(QStringLiteral("ivanov"), QStringLiteral("секрет"), 3, may7());
    ASSERT_EQ(Server->UserName(), QStringLiteral("ivanov"));

    Server->OpenNoBody();
    EXPECT_EQ(Server->UserName(), QStringLiteral("nobody"));
    // The named user's session must be gone from the server too, not just forgotten by the client.
    // One session left in total is the new "nobody" one.
    EXPECT_FALSE(Protocol.HasSessionFor(QStringLiteral("ivanov")));
    EXPECT_EQ(Protocol.SessionCount(), 1);
}

TEST_F(SessionTest, LoginSendsPasswordDigestsNeverThePasswords)
{
    EXPECT_EQ(EncodePassword(QString()), QStringLiteral("ver3:D41D8CD98F00B204E9800998ECF8427E"));

    Protocol.AddUser(QStringLiteral("ivanov"), QStringLiteral("old"));
    Server->Open(QStringLiteral("ivanov"), QStringLiteral("old"), QStringLiteral("new"), 42, may7());
    const QString login = taskWith(Protocol.Tasks(), QStringLiteral("login"));
    const QDomElement doc = refserver::ParseElement(login);
    // The digest is worked out here with Qt rather than with EncodePassword, so the check of
    // PASSWORD does not depend on the code it tests.
    const QString md5old = QString::fromLatin1(QCryptographicHash::hash("old", QCryptographicHash::Md5).toHex().toUpper());
    EXPECT_EQ(doc.attribute(QStringLiteral("PASSWORD")), QStringLiteral("ver3:") + md5old);
    EXPECT_EQ(doc.attribute(QStringLiteral("NEW_PASSWORD")), EncodePassword(QStringLiteral("new")));
    EXPECT_EQ(doc.attribute(QStringLiteral("BUDGET_ID")), QStringLiteral("42"));
    EXPECT_EQ(doc.attribute(QStringLiteral("CURDATE")), QStringLiteral("2019-05-07"));
    // The quotes make this match a whole attribute value only, so the text "old" inside some
    // longer value would not fail the test.
    EXPECT_FALSE(login.contains(QStringLiteral("\"old\"")));
    EXPECT_EQ(Server->Budget_ID(), 42);

    // The server took the new password.
    Server->Close(true);
    Server->Open(QStringLiteral("ivanov"), QStringLiteral("new"), 0, may7());
    EXPECT_TRUE(Server->Active());
}

TEST_F(SessionTest, FailedLoginLeavesSessionClosedAndDisconnected)
{
    EXPECT_THROW(Server->Open(QStringLiteral("nobody"), QStringLiteral("wrong"), 0, may7()), ENError);
    EXPECT_FALSE(Server->Active());
    // A failed login must give back the interactive lock as well, or the count would stay above
    // zero with no session open.
    EXPECT_EQ(Server->InteractiveLockCount(), 0);

    // A login answer without a session number fails the conversion.
    Protocol.AddHandler(QStringLiteral("SESSIONPROVIDER"), QStringLiteral("login"),
                        [](refserver::TRefProtocol &, const refserver::TRefRequest &) {
                            // The reply is a bare root element, so the login itself succeeds at
                            // the transport level and the failure arises only when the client
                            // reads the session number.
                            return refserver::TRefReply::Of(refserver::NewRoot(QStringLiteral("SESSIONPROVIDER")));
                        }, false);
    EXPECT_THROW(Server->OpenNoBody(), EConvertError);
    EXPECT_FALSE(Server->Active());
    EXPECT_THROW(Server->CheckActive(), Exception);
}

// One answer to the question about the existing session, and whether the open is expected to go
// through with it.
struct ExistingSessionCase {
    int Answer;
    bool Opened;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the type
// it prints.
void PrintTo(const ExistingSessionCase &c, std::ostream *os)
{
    *os << "answer_" << c.Answer;
}

class ExistingSessionTest : public ServerFixture, public ::testing::WithParamInterface<ExistingSessionCase> {};

TEST_P(ExistingSessionTest, AsksBeforeReplacingTheOldSession)
{
    // A named user keeps one session; "nobody" sessions run side by side.
    Protocol.AddUser(QStringLiteral("ivanov"), QStringLiteral("secret"));
    // The session is opened directly on the server, so the client does not own it and has to learn
    // of it by asking.
    const qint64 old = Protocol.OpenSession(QStringLiteral("ivanov"));
    // The answer is queued before the open, because the question is put while Open is still
    // running.
    Ui->Answer(GetParam().Answer);
    const auto open = [this] { Server->Open(QStringLiteral("ivanov"), QStringLiteral("secret"), 0, may7()); };
    if (GetParam().Opened) {
        open();
    } else {
        // Declining is a silent abort, not a server error, hence EAbort and not ENError.
        EXPECT_THROW(open(), EAbort);
    }
    EXPECT_EQ(Server->Active(), GetParam().Opened);
    // An assertion rather than an expectation, since the next line indexes the first call.
    ASSERT_EQ(Ui->Calls().size(), 1u);
    const TUiCall &question = Ui->Calls()[0];
    EXPECT_EQ(question.Kind, TUiCall::StandardDialog);
    EXPECT_EQ(question.Buttons, Btn(mbYes) | Btn(mbNo));
    EXPECT_EQ(question.Text, QStringLiteral("Для пользователя с логином 'ivanov' уже существует открытая сессия, "
                                            "которая будет закрыта в случае создания новой. Продолжить с "
                                            "закрытием старой сессии?"));
    // Yes replaced the old session on the server; No left it alone.
    EXPECT_EQ(Protocol.SessionUser(old).isEmpty(), GetParam().Opened);
    // The question comes before the login request: after No the server's log holds no login at
    // all, after Yes exactly one.
    EXPECT_EQ(CountOf(Protocol.RequestLog(), QStringLiteral("/login")), GetParam().Opened ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Answers, ExistingSessionTest,
                         ::testing::Values(ExistingSessionCase{mrYes, true}, ExistingSessionCase{mrNo, false}));

TEST_F(SessionTest, SessionThatCannotBeReplacedFailsTheOpen)
{
    Protocol.AddUser(QStringLiteral("ivanov"), QStringLiteral("secret"));
    Protocol.OpenSession(QStringLiteral("ivanov"));
    Protocol.SetCanOverwriteSession(false);
    // raisedBy hands back the caught exception, so its message can be compared; the assertion
    // below stops the test if nothing was raised.
    const auto raised = raisedBy<ENError>([&] { Server->Open(QStringLiteral("ivanov"), QStringLiteral("secret"), 0, may7()); });
    ASSERT_TRUE(raised);
    EXPECT_EQ(raised->Msg(), QStringLiteral("Для пользователя с логином 'ivanov' уже существует открытая сессия. "
                                            "Вход в систему невозможен."));
    // When replacement is not allowed there is nothing to choose, so the user must not be asked.
    EXPECT_TRUE(Ui->Calls().empty());
    EXPECT_FALSE(Server->Active());
    // "nobody" is never refused for a session of its own.
    Protocol.OpenSession(QStringLiteral("nobody"));
    // Overwriting is still switched off here and a "nobody" session already exists, yet this open
    // must succeed without either mattering.
    Server->OpenNoBody();
    EXPECT_TRUE(Server->Active());
}

TEST_F(SessionTest, CertificateLoginTakesTheUserNameFromTheServer)
{
    Protocol.AddCertificateUser(QStringLiteral("SN-1"), QStringLiteral("petrov"));
    // The name passed in is "typed" while the server maps the certificate to "petrov", so the two
    // cannot be confused in the check of UserName.
    Server->OpenCert(QStringLiteral("typed"), QStringLiteral("phrase"), QStringLiteral("signed"),
                     QStringLiteral("SN-1"), QStringLiteral("ISS-1"), QStringLiteral("blob"), 0, may7());
    EXPECT_TRUE(Server->Active());
    EXPECT_EQ(Server->UserName(), QStringLiteral("petrov"));
    const QStringList log = Protocol.RequestLog();
    // Exactly three requests, in this order: the certificate is verified, then existing sessions
    // are checked, then the login is made. The size is asserted first because the entries are
    // indexed below.
    ASSERT_EQ(log.size(), 3);
    EXPECT_TRUE(log[0].endsWith(QStringLiteral("PUBLIC/verify_cert")));
    EXPECT_TRUE(log[1].endsWith(QStringLiteral("/check_sessions_count")));
    EXPECT_TRUE(log[2].endsWith(QStringLiteral("/crtlogin")));

    // The existing-session question names the certificate.
    Server->Close(false);
    // The client's own session was closed just above, so this one is foreign to it and raises the
    // question.
    Protocol.OpenSession(QStringLiteral("petrov"));
    Ui->Answer(mrNo);
    EXPECT_THROW(Server->OpenCert(QString(), QString(), QStringLiteral("signed"), QStringLiteral("SN-1"),
                                  QString(), QStringLiteral("blob"), 0, may7()),
                 EAbort);
    // A count of one also shows that the first login, with no old session on the server, asked
    // nothing.
    ASSERT_EQ(Ui->Calls().size(), 1u);
    EXPECT_TRUE(Ui->Calls()[0].Text.startsWith(QStringLiteral("Для пользователя с сертификатом 'SN-1'")));
}

// The parameter is the argument given to Close: true lets the logout error reach the caller, false
// keeps it in the log.
class LogoutFailureTest : public ServerFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(LogoutFailureTest, IsLoggedAndRaisedOnlyInRaiseMode)
{
    InitLog();
    // Starts from no log file, so text found later was written during this test.
    QFile::remove(LogFilePath());
    OpenNobody();
    // The fault answers only the logout task with an error document, so the login above and the
    // reopening below are not affected.
    Http.Faults().Add({refserver::TRefFaultKind::ErrorDocument, QStringLiteral("job_process"),
                       QStringLiteral("logout"), 0, 0, QStringLiteral("Выход не удался")});
    const bool raise = GetParam();
    if (raise) {
        EXPECT_THROW(Server->Close(true), ENError);
    } else {
        EXPECT_NO_THROW(Server->Close(false));
    }
    // These checks hold in both modes: even when Close throws, the session is already closed and
    // the lock given back.
    EXPECT_FALSE(Server->Active());
    EXPECT_EQ(Server->InteractiveLockCount(), 0);
    // The server's message, not its error document.
    const QString text = LogText();
    // The line break right after the message makes sure that nothing else, such as the XML around
    // it, was logged on that line.
    EXPECT_TRUE(text.contains(QStringLiteral("NServer logout error: Выход не удался\n"))) << text.toStdString();
    // Logged out for the client; the next open works.
    Server->OpenNoBody();
    EXPECT_TRUE(Server->Active());
}

INSTANTIATE_TEST_SUITE_P(RaiseMode, LogoutFailureTest, ::testing::Bool());

namespace {

// A request that ends in a fault, then perhaps one that gets through, then
// the close: is the logout sent?
struct LostConnectionCase {
    // Becomes part of the test's name, so labels must be unique and contain only letters, digits
    // and underscores.
    const char *Label;
    refserver::TRefFaultKind Fault;
    bool ThenThrough; // a second request is answered
    // When false, the close must skip the request and log that it did, instead of waiting on a
    // dead connection.
    bool LogoutSent;
    bool SentAhead = false; // the faulty request is sent ahead and never taken
};

void PrintTo(const LostConnectionCase &c, std::ostream *os)
{
    *os << c.Label;
}

} // namespace

class LostConnectionTest : public ServerFixture, public ::testing::WithParamInterface<LostConnectionCase> {};

TEST_P(LostConnectionTest, CloseSendsTheLogoutOnlyWhenTheServerCanHearIt)
{
    const LostConnectionCase &c = GetParam();
    InitLog();
    QFile::remove(LogFilePath());
    // A server that goes silent for longer than Timeout, as a stalled link does.
    Ini.SetText(HttpIniText(Http.Url()) + QStringLiteral("Timeout=1\n"));
    // The fixture has already initialised the client, so Init is run again to take up the changed
    // settings, and before the session is opened.
    Server->Init(&Ini);
    OpenNobody();
    // The fault is tied to the echo task, so login and logout are untouched by it. The silence has
    // to outlast Timeout; otherwise the echo would just be answered late and no connection would
    // be lost.
    Http.Faults().Add({c.Fault, QString(), QStringLiteral("echo"), 1, 2500, QString()});
    QString data;
    // Nobody takes the answer of a request sent ahead, so no exception surfaces here; the loss has
    // to be noticed by Close itself. The other cases see it as an exception from Exec.
    if (c.SentAhead)
        Server->SendAhead(Task(QStringLiteral("echo"))->GetXML());
    else
        EXPECT_ANY_THROW(Task(QStringLiteral("echo"))->Exec(data));
    // A request that gets through after the fault shows that the server is reachable again, so the
    // logout is due once more.
    if (c.ThenThrough) {
        EXPECT_NO_THROW(Task(QStringLiteral("echo"))->Exec(data));
    }

    Server->Close(false);
    EXPECT_FALSE(Server->Active());
    EXPECT_EQ(Server->InteractiveLockCount(), 0);
    // The logout request and the log line exclude each other. "Stalled" expects 0 logouts and the
    // line; "AnsweredWithStatus500" expects 1 logout and no line.
    EXPECT_EQ(CountOf(Protocol.RequestLog(), QStringLiteral("SESSIONPROVIDER/logout")), c.LogoutSent ? 1 : 0);
    EXPECT_EQ(LogText().contains(QStringLiteral("NServer logout not sent: the connection to the server was lost")),
              !c.LogoutSent)
        << LogText().toStdString();
    // The session number must be cleared even when no logout was sent, or the next open could
    // start with a stale one.
    const auto *http = dynamic_cast<TfxHTTPConnection *>(Server->Connection().get());
    ASSERT_NE(http, nullptr);
    EXPECT_EQ(http->SessionID(), 0);
    // The next open starts afresh, and its close logs out.
    Server->OpenNoBody();
    Server->Close(false);
    // The log is not cleared in between, so the count is cumulative: 1 + 1 = 2 where the first
    // logout was sent, 0 + 1 = 1 where it was skipped.
    EXPECT_EQ(CountOf(Protocol.RequestLog(), QStringLiteral("SESSIONPROVIDER/logout")), c.LogoutSent ? 2 : 1);
}

// A status 500 counts as a live connection, because the server did answer; a stall or a reset does
// not. The last case leaves ThenThrough false, so nothing restores the connection before the
// close.
INSTANTIATE_TEST_SUITE_P(
    Faults, LostConnectionTest,
    ::testing::Values(LostConnectionCase{"Stalled", refserver::TRefFaultKind::Delay, false, false},
                      LostConnectionCase{"CutHalfway", refserver::TRefFaultKind::Reset, false, false},
                      LostConnectionCase{"AnsweredWithStatus500", refserver::TRefFaultKind::Http500, false, true},
                      LostConnectionCase{"StalledThenThrough", refserver::TRefFaultKind::Delay, true, true},
                      LostConnectionCase{"StalledSentAheadAndDropped", refserver::TRefFaultKind::Delay, false, false,
                                         true}),
    [](const auto &info) { return std::string(info.param.Label); });

namespace {

// Stands in for the CORBA transport: it reports that mode and otherwise does nothing, which is
// enough for a test that only runs Init and reads the settings.
class TStubConnection final : public INServerConnection {
public:
    QString GetConnectionMode() override { return QStringLiteral("CORBA"); }
    void Connect(const QString &, bool) override {}
    void Disconnect() override {}
    void SetSessionID(qint64) override {}
    void BeforeLogout() override {}
    void ProcessJob(const QString &, bool, QString &) override {}
    int StartJob(const QString &) override { return 0; }
    bool CancelJob(int) override { return false; }
    void GetJobStatus(int, QString &) override {}
    void FetchJob(int, QString &) override {}
    void GetMetadata(const QString &, QString &) override {}
};

struct SettingsCase {
    // Several settings are parted by line breaks within the one string, which is placed under the
    // section header as it is.
    const char *Server;       // the SERVER section's lines
    const char *Mode;         // ConnectionMode after Init
    bool Client, Compressed, Interactive;
};

// The settings text holds "=" and line breaks, so it is cleaned first: "ServerMode=http" prints as
// "ServerMode_http".
void PrintTo(const SettingsCase &c, std::ostream *os)
{
    *os << CaseName(QString::fromUtf8(c.Server));
}

} // namespace

class SettingsTest : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(SettingsTest, ChooseTransportAndFlags)
{
    // The factory is shared by the whole process, so the former one is kept and put back right
    // after Init, before any check can fail.
    const TCorbaConnectionFactory previous = SetCorbaConnectionFactory(
        [](TMemIniFile *) { return std::make_shared<TStubConnection>(); });
    TMemIniFile ini;
    ini.SetText(QStringLiteral("[SERVER]\n%1\n[HTTP]\nURL=http://127.0.0.1:9/\n").arg(QLatin1String(GetParam().Server)));
    TNServer server;
    server.Init(&ini);
    SetCorbaConnectionFactory(previous);
    EXPECT_EQ(server.ConnectionMode(), QLatin1String(GetParam().Mode));
    EXPECT_EQ(server.ClientCompression(), GetParam().Client);
    EXPECT_EQ(server.ServerCompression(), GetParam().Compressed);
    EXPECT_EQ(server.Interactive(), GetParam().Interactive);
}

// The mode is matched without regard to case, and anything other than HTTP, even "https" or an
// empty value, ends up as CORBA. A flag that is missing or empty counts as true; "false", "0" and
// "yes" all give false, while "true" in either case gives true.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsTest,
    ::testing::Values(SettingsCase{"ServerMode=http", "HTTP", true, true, true},
                      SettingsCase{"ServerMode=Http\nClientCompression=false\nServerCompression=0\nInteractive=yes",
                                   "HTTP", false, false, false},
                      SettingsCase{"ServerMode=HTTP\nClientCompression=\nServerCompression=true\nInteractive=TRUE",
                                   "HTTP", true, true, true},
                      SettingsCase{"ServerMode=", "CORBA", true, true, true},
                      SettingsCase{"ServerMode=https", "CORBA", true, true, true}));

TEST(SessionSettingsTest, CorbaWithoutTransportFailsClearly)
{
    // With no factory registered, Init has no way to make a CORBA connection. It must throw and
    // leave the object uninitialised, so that CheckInit refuses further use.
    const TCorbaConnectionFactory previous = SetCorbaConnectionFactory(nullptr);
    TMemIniFile ini;
    ini.SetText(QStringLiteral("[SERVER]\nServerMode=CORBA\n"));
    TNServer server;
    EXPECT_THROW(server.Init(&ini), ENError);
    EXPECT_FALSE(server.Initialized());
    EXPECT_THROW(server.CheckInit(), Exception);
    SetCorbaConnectionFactory(previous);
}

// Follows the lock through its states: the first acquire takes it and the second is refused
// without adding to it. DisableInteractive takes it as well, so the next acquire is refused too.
// One EnableInteractive then frees it, which would not be enough if a refused acquire had been
// counted.
TEST(SessionSettingsTest, InteractiveLockIsTakenOnce)
{
    TNServer server;
    EXPECT_TRUE(server.AcquireInteractive());
    EXPECT_FALSE(server.AcquireInteractive());
    server.EnableInteractive();
    server.DisableInteractive();
    EXPECT_FALSE(server.AcquireInteractive());
    server.EnableInteractive();
    EXPECT_TRUE(server.AcquireInteractive());
}
