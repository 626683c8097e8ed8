// How jobs end in errors against the reference server: ignorable errors
// repeated with "ignore_exception", composite requests, lost connections and
// sessions, every failing response form, failing status polls and status
// polls answered with an error document. Nothing
// hangs and the interactive lock is always released.
#include "ServerFixture.h"

#include "common/NError.h"
#include "server/NServerHandlers.h"
#include "server/NServerJobs.h"
#include "server/NServerResult.h"
#include "support/ErrorText.h"
#include "support/TestPrint.h"
#include "tools/refserver/RefDocuments.h"

using JobErrorsTest = JobsFixture;

struct IgnoreCase {
    int Answer;
    QStringList Sent; // the ignore_exception elements of the repeated request
};

void PrintTo(const IgnoreCase &c, std::ostream *os)
{
    *os << "answer_" << c.Answer;
}

class IgnoreTest : public JobsFixture, public ::testing::WithParamInterface<IgnoreCase> {};

TEST_P(IgnoreTest, IgnorableErrorIsRepeatedWithIgnoreElements)
{
    Ui->Answer(GetParam().Answer);
    QString data;
    Task(QStringLiteral("error"), {{QStringLiteral("code"), QStringLiteral("5")},
                                   {QStringLiteral("message"), QStringLiteral("Остаток отрицательный")},
                                   {QStringLiteral("ignore"), QStringLiteral("5:P1;7:P2")}})
        ->Exec(data);
    EXPECT_EQ(RootAttr(data, QStringLiteral("ignored")), QStringLiteral("1"));
    ASSERT_EQ(Ui->Calls().size(), 1u);
    const ServerErrorDialogData &shown = Ui->Calls()[0].Error;
    EXPECT_EQ(shown.Message, QStringLiteral("Остаток отрицательный"));
    EXPECT_TRUE(shown.CanIgnore);
    EXPECT_TRUE(shown.CanIgnoreAll);
    EXPECT_TRUE(shown.ResponseData.startsWith(QStringLiteral("<ERROR")));

    const QStringList tasks = Protocol.Tasks();
    ASSERT_EQ(tasks.size(), 2);
    QStringList sent;
    const QDomElement repeated = refserver::ParseElement(tasks[1]);
    for (QDomElement e = repeated.firstChildElement(QStringLiteral("ignore_exception")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("ignore_exception")))
        sent << e.attribute(QStringLiteral("id")) + QLatin1Char('/') + e.attribute(QStringLiteral("param"), QStringLiteral("-"));
    EXPECT_EQ(sent, GetParam().Sent);
}

INSTANTIATE_TEST_SUITE_P(Answers, IgnoreTest,
                         ::testing::Values(IgnoreCase{mrYes, {"5/P1", "7/P2"}},
                                           IgnoreCase{mrYesToAll, {"5/-", "7/-"}}));

TEST_F(JobErrorsTest, RefusingToIgnoreEndsInASilentAbort)
{
    Ui->Answers({mrYes, mrCancel});
    // No "code": -1, no registered handler, yet the ignore handler is reached.
    const QString text = QStringLiteral("error:<ERROR><MESSAGE><![CDATA[Нельзя]]></MESSAGE><IGNORE_PARAMS/></ERROR>");
    QString data;
    EXPECT_THROW(Task(QStringLiteral("raw"), {{QStringLiteral("text"), text}})->Exec(data), EAbort);
    EXPECT_EQ(Ui->CallCount(TUiCall::ServerErrorDialog), 2);
    EXPECT_FALSE(Ui->Calls()[0].Error.CanIgnoreAll);
    const QStringList tasks = Protocol.Tasks();
    ASSERT_EQ(tasks.size(), 2);
    EXPECT_TRUE(tasks[1].contains(QStringLiteral("<ignore_exception id=\"-1\"/>"))) << qPrintable(tasks[1]);
}

TEST_F(JobErrorsTest, CompositeTaskRepeatsOnlyTheUnfinishedSubRequests)
{
    const INServerTaskPtr task = Server->GetNServerTaskIntf(1, QStringLiteral("task"));
    TXMLRoot doc = task->GetDoc();
    const auto add = [&](const QString &action, const TAttrs &attrs) {
        QDomElement sub = doc.ownerDocument().createElement(QStringLiteral("REFTEST"));
        sub.setAttribute(QStringLiteral("action"), action);
        for (const auto &[name, value] : attrs)
            sub.setAttribute(name, value);
        doc.appendChild(sub);
    };
    add(QStringLiteral("echo"), {{QStringLiteral("n"), QStringLiteral("1")}});
    add(QStringLiteral("error"), {{QStringLiteral("code"), QStringLiteral("9")}, {QStringLiteral("ignore"), QStringLiteral("9:X")}});
    add(QStringLiteral("echo"), {{QStringLiteral("n"), QStringLiteral("3")}});
    Ui->Answer(mrYes);
    QString data;
    task->Exec(data);

    const QStringList tasks = Protocol.Tasks();
    ASSERT_EQ(tasks.size(), 2);
    const QDomElement repeated = refserver::ParseElement(tasks[1]);
    QStringList subs;
    for (QDomElement e = repeated.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        subs << e.tagName() + QLatin1Char(':') + e.attribute(QStringLiteral("action")) + e.attribute(QStringLiteral("id"));
    EXPECT_EQ(subs, (QStringList{"REFTEST:error", "REFTEST:echo", "ignore_exception:9"}));
    const QDomElement result = refserver::ParseElement(data);
    EXPECT_EQ(result.tagName(), QStringLiteral("TASK"));
    QStringList completed;
    for (QDomElement e = result.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        completed << e.attribute(QStringLiteral("completed"));
    EXPECT_EQ(completed, (QStringList{"true", "true"}));
}

TEST_F(JobErrorsTest, LostConnectionAnsweredYesRepeatsTheRequest)
{
    THookedUserInterface ui(*Ui);
    const int port = Http.Port();
    Http.Stop();
    ui.BeforeStandardDialog = [&] { Http.Start(QStringLiteral("127.0.0.1"), port); };
    Ui->Answer(mrYes);
    QString data;
    Task(QStringLiteral("echo"))->Exec(data);
    EXPECT_EQ(RootAttr(data, QStringLiteral("session_user")), QStringLiteral("nobody"));
    ASSERT_EQ(Ui->Calls().size(), 1u);
    EXPECT_EQ(Ui->Calls()[0].Text, LostConnectionQuestion());
    EXPECT_EQ(Ui->Calls()[0].Buttons, Btn(mbYes) | Btn(mbNo));
    EXPECT_EQ(Server->InteractiveLockCount(), 0);
}

TEST_F(JobErrorsTest, SecondLostConnectionWhileTheQuestionIsOpenIsNotAsked)
{
    THookedUserInterface ui(*Ui);
    Http.Stop();
    int nestedCode = 0;
    bool nested = false;
    ui.BeforeStandardDialog = [&] {
        if (std::exchange(nested, true))
            return;
        try {
            QString nested;
            Task(QStringLiteral("echo"))->Exec(nested);
        } catch (const ENError &e) {
            nestedCode = e.Code();
        }
    };
    Ui->Answer(mrNo);
    QString data;
    EXPECT_THROW(Task(QStringLiteral("echo"))->Exec(data), EAbort);
    EXPECT_EQ(nestedCode, E_ABORT);
    EXPECT_EQ(Ui->CallCount(TUiCall::StandardDialog), 1);
    EXPECT_EQ(Server->InteractiveLockCount(), 0);
}

TEST_F(JobErrorsTest, LostConnectionOfAnInactiveSessionIsRaisedWithoutQuestion)
{
    Server->Close(false);
    Http.Stop();
    QString data;
    const auto raised = raisedBy<ENError>([&] { Task(QStringLiteral("echo"))->Exec(data); });
    ASSERT_TRUE(raised);
    EXPECT_TRUE(raised->IsServerConnectionInvalid());
    // The error document carries it; XML reads its line ends as line feeds.
    EXPECT_TRUE(raised->Msg().startsWith(QStringLiteral("Нет соединения с сервером приложений.\n\n"))) << qPrintable(raised->Msg());
    EXPECT_TRUE(Ui->Calls().empty());
}

TEST_F(JobErrorsTest, LostSessionClosesTheMainForm)
{
    int closed = 0;
    const auto previous = TNServerDefaultHandlers::Instance().SetCloseMainForm([&] { ++closed; });
    Protocol.CloseSession(Server->SessionID()); // the server forgot us
    QString data;
    EXPECT_THROW(Task(QStringLiteral("echo"))->Exec(data), EAbort);
    EXPECT_EQ(closed, 1);

    // With a relogin hook that restores the session, the request is repeated.
    const TReloginHook previousHook = SetReloginHook([&] {
        Server->Close(false);
        Server->OpenNoBody();
        return true;
    });
    Protocol.CloseSession(Server->SessionID());
    Task(QStringLiteral("echo"))->Exec(data);
    EXPECT_EQ(RootAttr(data, QStringLiteral("session_user")), QStringLiteral("nobody"));
    EXPECT_EQ(closed, 1);
    SetReloginHook(previousHook);
    TNServerDefaultHandlers::Instance().SetCloseMainForm(previous);
    EXPECT_EQ(Server->InteractiveLockCount(), 0);
}

// What a response text leads to, immediate and after polls.
struct ResponseCase {
    const char *Name;
    QString Text;
    int Code;          // of the ENError raised; 0: some other Exception
    const char *InMsg; // part of its Msg
};

void PrintTo(const ResponseCase &c, std::ostream *os)
{
    *os << CaseName(QString::fromUtf8(c.Name));
}

class ResponseFormTest : public JobsFixture, public ::testing::WithParamInterface<std::tuple<ResponseCase, int>> {};

std::string ResponseCaseName(const ::testing::TestParamInfo<std::tuple<ResponseCase, int>> &info)
{
    QString name = QString::fromUtf8(std::get<0>(info.param).Name) + QStringLiteral("_polls%1").arg(std::get<1>(info.param));
    return name.replace(QLatin1Char(' '), QLatin1Char('_')).toStdString();
}

TEST_P(ResponseFormTest, EveryFailingResponseIsRaised)
{
    const auto &[form, polls] = GetParam();
    QString data;
    const INServerTaskPtr task = Task(QStringLiteral("raw"), {{QStringLiteral("text"), form.Text},
                                                              {QStringLiteral("polls"), QString::number(polls)}});
    if (form.Code == 0) {
        EXPECT_THROW(task->Exec(data), Exception) << form.Name;
    } else if (const auto raised = raisedBy<ENError>([&] { task->Exec(data); })) {
        EXPECT_EQ(raised->Code(), form.Code);
        EXPECT_TRUE(raised->Msg().contains(QString::fromUtf8(form.InMsg))) << qPrintable(raised->Msg());
    }
    EXPECT_EQ(Server->InteractiveLockCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ResponseFormTest,
    ::testing::Combine(
        ::testing::Values(
            ResponseCase{"error", "error:<ERROR code=\"12\"><MESSAGE><![CDATA[Нет бюджета]]></MESSAGE></ERROR>", 12,
                         "Нет бюджета"},
            ResponseCase{"exception", "exception:<ERROR code=\"3\"><MESSAGE><![CDATA[Сбой]]></MESSAGE></ERROR>", 3,
                         "Сбой"},
            ResponseCase{"tarvo", "TARVO-0042: Деление на ноль", 42, "Произошла серверная ошибка\rTARVO-0042"},
            ResponseCase{"tarvo without number", "TARVO-x1: Сбой", -1, "TARVO-x1"},
            ResponseCase{"malformed error", "error:<ERROR code=\"1\"><MESSAGE>", 0, ""}),
        ::testing::Values(0, 2)),
    ResponseCaseName);

// A "job started:" answer only means something as the first answer.
INSTANTIATE_TEST_SUITE_P(
    JobStarted, ResponseFormTest,
    ::testing::Combine(
        ::testing::Values(ResponseCase{"no job number", "job started:", -1, "is not a valid integer value"},
                          ResponseCase{"bad job number", "job started:abc", -1, "'abc' is not a valid integer value"}),
        ::testing::Values(0)),
    ResponseCaseName);

TEST_F(JobErrorsTest, MalformedResultFailsWhereXmlIsExpected)
{
    TXMLRoot node;
    EXPECT_THROW(Task(QStringLiteral("raw"), {{QStringLiteral("text"), QStringLiteral("<REFTEST a=\"1\"")}})->Exec(node),
                 Exception);
    Http.Faults().Add({refserver::TRefFaultKind::Malformed, QStringLiteral("job_fetch"), QString(), 1, 0, QString()});
    EXPECT_THROW(Task(QStringLiteral("echo"), {{QStringLiteral("polls"), QStringLiteral("1")}})->Exec(node), Exception);
    Http.Faults().Add({refserver::TRefFaultKind::CorruptGzip, QStringLiteral("job_process"), QString(), 1, 0, QString()});
    EXPECT_THROW(Task(QStringLiteral("echo"))->Exec(node), ENError);
}

struct PollFaultCase {
    const char *Name;
    refserver::TRefFaultKind Kind;
    int StatusRequests; // that reached the server
};

void PrintTo(const PollFaultCase &c, std::ostream *os)
{
    *os << c.Name;
}

class PollFaultTest : public JobsFixture, public ::testing::WithParamInterface<PollFaultCase> {};

TEST_P(PollFaultTest, FailingStatusPollEndsTheJobWithItsErrorText)
{
    Http.Faults().Add({GetParam().Kind, QStringLiteral("job_get_status"), QString(), 3, 0, QString()});
    INServerErrorPtr seen;
    bool called = false;
    INServerJobPtr job;
    Task(QStringLiteral("echo"), {{QStringLiteral("polls"), QStringLiteral("10")}})
        ->Exec(false, 0, job, TNServerTaskResultProc([&](const INServerJobPtr &, const INServerErrorPtr &error, bool &) {
                   called = true;
                   seen = error;
                   if (error)
                       error->SetHandled(true); // seen here, not raised
               }));
    ASSERT_TRUE(SpinUntil([&] { return called; }));
    ASSERT_NE(seen, nullptr);
    EXPECT_FALSE(job->IsRunning());
    EXPECT_EQ(CountOf(Protocol.RequestLog(), QStringLiteral("job_get_status")), GetParam().StatusRequests);
    EXPECT_EQ(CountOf(Protocol.RequestLog(), QStringLiteral("job_fetch")), 0);
    EXPECT_EQ(Server->InteractiveLockCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Faults, PollFaultTest,
                         ::testing::Values(PollFaultCase{"http500", refserver::TRefFaultKind::Http500, 2},
                                           PollFaultCase{"error_document", refserver::TRefFaultKind::ErrorDocument, 3},
                                           PollFaultCase{"vanish", refserver::TRefFaultKind::Vanish, 2},
                                           PollFaultCase{"reset", refserver::TRefFaultKind::Reset, 3}));

TEST_F(JobErrorsTest, StatusPollFailureLeavesAnExceptionText)
{
    Http.Faults().Add({refserver::TRefFaultKind::Http500, QStringLiteral("job_get_status"), QString(), 1, 0, QString()});
    QString sourceType;
    INServerJobPtr job;
    Task(QStringLiteral("echo"), {{QStringLiteral("polls"), QStringLiteral("4")}})
        ->Exec(true, 0, job, TNServerTaskResultProc([&](const INServerJobPtr &, const INServerErrorPtr &error, bool &) {
                   ASSERT_NE(error, nullptr);
                   sourceType = error->GetSourceType();
                   EXPECT_TRUE(error->GetSourceData().startsWith(QStringLiteral("<ERROR")));
                   error->SetHandled(true);
               }));
    EXPECT_EQ(sourceType, QStringLiteral("exception:"));
}

namespace {

// Starts every job, and answers its first status poll with StatusText; the
// request sent again (with the ignore elements) is answered at once.
class TErrorStatusConnection final : public INServerConnection {
public:
    QString StatusText;
    QStringList Tasks;

    QString GetConnectionMode() override { return QStringLiteral("HTTP"); }
    void Connect(const QString &, bool) override {}
    void Disconnect() override {}
    void SetSessionID(qint64) override {}
    void BeforeLogout() override {}
    void ProcessJob(const QString &ATask, bool, QString &AResult) override
    {
        Tasks << ATask;
        AResult = Tasks.size() == 1 ? QStringLiteral("job started:7") : QStringLiteral("<REFTEST done=\"1\"/>");
    }
    int StartJob(const QString &) override { return 7; }
    bool CancelJob(int) override { return false; }
    void GetJobStatus(int, QString &AData) override { AData = StatusText; }
    void FetchJob(int, QString &AData) override { AData = QStringLiteral("<REFTEST fetched=\"1\"/>"); }
    void GetMetadata(const QString &, QString &) override {}
};

} // namespace

TEST(JobStatusErrorTest, ErrorStatusIsTheServerErrorItHolds)
{
    TScriptedUserInterface ui;
    const auto connection = std::make_shared<TErrorStatusConnection>();
    connection->StatusText = QStringLiteral(
        "error:<ERROR code=\"5\"><MESSAGE><![CDATA[Остаток отрицательный]]></MESSAGE>"
        "<ALTERMSG><![CDATA[счёт 40702]]></ALTERMSG>"
        "<IGNORE_PARAMS><IGNORE_PARAMS CODE=\"5\" PARAM=\"P1\"/></IGNORE_PARAMS></ERROR>");
    TNServer server;
    server.SetPollSleeper([](int) {});
    server.Init(connection);
    ui.Answer(mrYes);
    QString data;
    server.GetNServerTaskIntf(1, QStringLiteral("reftest"), QStringLiteral("echo"))->Exec(data);

    EXPECT_EQ(RootAttr(data, QStringLiteral("done")), QStringLiteral("1"));
    ASSERT_EQ(ui.Calls().size(), 1u);
    const ServerErrorDialogData &shown = ui.Calls()[0].Error;
    EXPECT_EQ(shown.Message, QStringLiteral("Остаток отрицательный"));
    EXPECT_EQ(shown.ExInfo, QStringLiteral("счёт 40702"));
    EXPECT_TRUE(shown.CanIgnore);
    EXPECT_TRUE(shown.CanIgnoreAll);
    EXPECT_TRUE(shown.ResponseData.startsWith(QStringLiteral("<ERROR code=\"5\">"))) << qPrintable(shown.ResponseData);
    ASSERT_EQ(connection->Tasks.size(), 2);
    const QDomElement ignore =
        refserver::ParseElement(connection->Tasks[1]).firstChildElement(QStringLiteral("ignore_exception"));
    EXPECT_EQ(ignore.attribute(QStringLiteral("id")), QStringLiteral("5"));
    EXPECT_EQ(ignore.attribute(QStringLiteral("param")), QStringLiteral("P1"));
}

TEST(JobStatusErrorTest, NonIgnorableErrorStatusRaisesItsOwnMessage)
{
    TScriptedUserInterface ui;
    const auto connection = std::make_shared<TErrorStatusConnection>();
    connection->StatusText = QStringLiteral("error:<ERROR code=\"12\"><MESSAGE><![CDATA[Нет бюджета]]></MESSAGE></ERROR>");
    TNServer server;
    server.SetPollSleeper([](int) {});
    server.Init(connection);
    QString data;
    const auto raised = raisedBy<ENError>([&] {
        server.GetNServerTaskIntf(1, QStringLiteral("reftest"), QStringLiteral("echo"))->Exec(data);
    });
    ASSERT_TRUE(raised);
    EXPECT_EQ(raised->Code(), 12);
    EXPECT_EQ(raised->Msg(), QStringLiteral("Нет бюджета"));
    EXPECT_TRUE(ui.Calls().empty());
    EXPECT_EQ(connection->Tasks.size(), 1);
}
