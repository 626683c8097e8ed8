// Tasks executed as server jobs against the reference server: immediate and
// polled results, the poll intervals, Redo, the status window, and background
// delivery on the main thread.
#include "ServerFixture.h"

#include "server/NServerJobs.h"
#include "server/NServerResponse.h"

#include <QCoreApplication>
#include <QThread>

namespace {

bool onMainThread()
{
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

} // namespace

using JobsTest = JobsFixture;

struct TimeoutCase {
    bool Wait;
    const char *Preset; // the caller's "timeout", or null
    const char *Sent;   // what the server received ("" for none)
};

void PrintTo(const TimeoutCase &c, std::ostream *os)
{
    *os << (c.Wait ? "waiting" : "background") << "_timeout_" << (c.Preset ? c.Preset : "none");
}

class TimeoutTest : public JobsFixture, public ::testing::WithParamInterface<TimeoutCase> {};

TEST_P(TimeoutTest, ImmediateResultIsDeliveredOnceBeforeExecReturns)
{
    const INServerTaskPtr task = Task(QStringLiteral("echo"));
    if (GetParam().Preset)
        task->SetAttribute(QStringLiteral("timeout"), QLatin1String(GetParam().Preset));
    int calls = 0;
    QString result;
    INServerJobPtr job;
    task->Exec(GetParam().Wait, TaskFlags::Default, job,
               TNServerResultDataProc([&](const QString &data, const INServerErrorPtr &error) {
                   ++calls;
                   result = data;
                   EXPECT_EQ(error, nullptr);
               }));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(job->IsRunning());
    EXPECT_EQ(job->GetJob_ID(), -1);
    EXPECT_EQ(RootAttr(result, QStringLiteral("timeout")), QLatin1String(GetParam().Sent));
    EXPECT_EQ(RootAttr(result, QStringLiteral("zip_result")), QStringLiteral("1"));
    EXPECT_TRUE(Ui->StatusForms().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, TimeoutTest,
                         ::testing::Values(TimeoutCase{true, nullptr, ""}, TimeoutCase{false, nullptr, "1000"},
                                           TimeoutCase{false, "5", "5"}, TimeoutCase{true, "7", "7"}));

struct PollCase {
    int Polls;
    std::vector<int> Sleeps;
};

void PrintTo(const PollCase &c, std::ostream *os)
{
    *os << c.Polls << "_polls";
}

class PollTest : public JobsFixture, public ::testing::WithParamInterface<PollCase> {};

TEST_P(PollTest, PolledJobSleepsTheSpecifiedIntervals)
{
    QString data;
    Task(QStringLiteral("echo"), {{QStringLiteral("polls"), QString::number(GetParam().Polls)}})->Exec(data);
    EXPECT_EQ(RootAttr(data, QStringLiteral("session_user")), QStringLiteral("nobody"));
    EXPECT_EQ(Sleeps(), GetParam().Sleeps);
    EXPECT_EQ(CountOf(Protocol.RequestLog(), QStringLiteral("job_get_status")), GetParam().Polls);
    EXPECT_EQ(CountOf(Protocol.RequestLog(), QStringLiteral("job_fetch")), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PollTest,
    ::testing::Values(PollCase{1, {}}, PollCase{8, {500, 1000, 2000, 4000, 8000, 16000, 30000}},
                      PollCase{10, {500, 1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000}}));

TEST_F(JobsTest, RedoFromTheResultProcedureRunsTheJobTwice)
{
    for (const bool wait : {true, false}) {
        SCOPED_TRACE(wait ? "waiting" : "background");
        Protocol.ClearLog();
        int calls = 0;
        INServerJobPtr job;
        Task(QStringLiteral("echo"), {{QStringLiteral("polls"), QStringLiteral("2")}})
            ->Exec(wait, 0, job, TNServerTaskResultProc([&](const INServerJobPtr &, const INServerErrorPtr &, bool &Redo) {
                       EXPECT_TRUE(onMainThread());
                       Redo = ++calls == 1;
                   }));
        ASSERT_TRUE(SpinUntil([&] { return calls == 2 && !job->IsRunning(); }));
        EXPECT_EQ(CountOf(Protocol.RequestLog(), QStringLiteral("REFTEST/echo")), 2);
        EXPECT_EQ(CountOf(Protocol.RequestLog(), QStringLiteral("job_fetch")), 2);
    }
}

TEST_F(JobsTest, BackgroundJobFeedsTheModalStatusWindowOnTheMainThread)
{
    THookedUserInterface ui(*Ui);
    TRequestGate gate(Http, QStringLiteral("job_get_status")); // until the window is up
    std::shared_ptr<TModalLoopStatusForm> form;
    ui.StatusForms = [&](int flags) {
        gate.Release();
        return form = std::make_shared<TModalLoopStatusForm>(flags);
    };
    int calls = 0;
    INServerJobPtr job;
    Task(QStringLiteral("echo"), {{QStringLiteral("polls"), QStringLiteral("3")},
                                  {QStringLiteral("task_name"), QStringLiteral("Расчёт")}})
        ->Exec(false, TaskFlags::Default, job, TNServerTaskResultProc([&](const INServerJobPtr &, const INServerErrorPtr &error, bool &) {
                   EXPECT_TRUE(onMainThread());
                   EXPECT_EQ(error, nullptr);
                   ++calls;
               }));
    // The modal window was closed by the result procedure's wrapper.
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(form->Flags, 3);
    EXPECT_TRUE(form->AllOnMainThread);
    EXPECT_EQ(form->Calls, (QStringList{"ShowModal", "SetInfo(Расчёт)", "SetProgressMode(1)", "SetMax(3)",
                                        "SetPosition(1)", "SetInfo(Расчёт)", "SetProgressMode(1)", "SetMax(3)",
                                        "SetPosition(2)", "SetInfo(Расчёт)", "SetProgressMode(1)", "SetMax(3)",
                                        "SetPosition(3)", "Hide", "Close"}));
    EXPECT_FALSE(job->IsRunning());
}

TEST_F(JobsTest, SingleStepJobShowsTheMarqueeAndOnlyItsName)
{
    THookedUserInterface ui(*Ui);
    TRequestGate gate(Http, QStringLiteral("job_get_status"));
    std::shared_ptr<TModalLoopStatusForm> form;
    ui.StatusForms = [&](int flags) {
        gate.Release();
        return form = std::make_shared<TModalLoopStatusForm>(flags);
    };
    INServerJobPtr job;
    Task(QStringLiteral("echo"), {{QStringLiteral("polls"), QStringLiteral("1")},
                                  {QStringLiteral("task_name"), QStringLiteral("Шаг")}})
        ->Exec(false, TaskFlags::StatusWindow | TaskFlags::ModalStatus, job, TNServerResultDataProc());
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->Flags, 0);
    EXPECT_EQ(form->Calls, (QStringList{"ShowModal", "SetInfo(Шаг)", "SetProgressMode(0)", "Hide", "Close"}));
}

TEST_F(JobsTest, CancelInTheStatusWindowCancelsTheServerJob)
{
    THookedUserInterface ui(*Ui);
    TRequestGate gate(Http, QStringLiteral("job_get_status"));
    ui.StatusForms = [&](int flags) {
        gate.Release();
        auto form = std::make_shared<TModalLoopStatusForm>(flags);
        form->CancelAnswer = mrCancel;
        return form;
    };
    INServerJobPtr job;
    Task(QStringLiteral("echo"), {{QStringLiteral("polls"), QStringLiteral("50")}})
        ->Exec(false, TaskFlags::Default, job, TNServerResultDataProc());
    // The cancelled job ends on the server; its error reaches the event loop.
    ASSERT_TRUE(SpinUntil([&] { return !job->IsRunning() && Ui->CallCount(TUiCall::MessageDialog) == 1; }));
    EXPECT_EQ(CountOf(Protocol.RequestLog(), QStringLiteral("job_cancel")), 1);
    EXPECT_TRUE(Ui->Calls().back().Text.contains(QStringLiteral("отменено")));
    EXPECT_LT(CountOf(Protocol.RequestLog(), QStringLiteral("job_get_status")), 50);
}

TEST_F(JobsTest, WaitReturnsWithTheResultThatIsThenDeliveredOnce)
{
    int calls = 0;
    INServerJobPtr job;
    Task(QStringLiteral("echo"), {{QStringLiteral("polls"), QStringLiteral("3")}})
        ->Exec(false, 0, job, TNServerResultDataProc([&](const QString &, const INServerErrorPtr &) { ++calls; }));
    job->Wait();
    EXPECT_FALSE(job->IsRunning());
    EXPECT_FALSE(job->GetResultData().isEmpty());
    ASSERT_TRUE(SpinUntil([&] { return calls == 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
}

TEST_F(JobsTest, JobWithoutFlagOneIsSentFromThePoolThread)
{
    TXMLRoot doc = Task(QStringLiteral("echo"), {{QStringLiteral("polls"), QStringLiteral("2")}})->GetDoc();
    const auto job = std::make_shared<TNServerJob>(Server.get(), doc, 0);
    QString result;
    bool called = false;
    job->Run(false, [&](const INServerJobPtr &j, bool &) {
        EXPECT_TRUE(onMainThread());
        result = j->GetResultData();
        called = true;
    });
    ASSERT_TRUE(SpinUntil([&] { return called; }));
    EXPECT_EQ(RootAttr(result, QStringLiteral("polls")), QStringLiteral("2"));
    EXPECT_EQ(CountOf(Protocol.RequestLog(), QStringLiteral("job_get_status")), 2);
    EXPECT_EQ(job->GetJob_ID(), -1);
}

TEST_F(JobsTest, ExecServerTaskRunsOnTheProgramSession)
{
    TNServer &session = ServerSession();
    session.Init(&Ini);
    Ui->Answer(mrYes); // the fixture's session is replaced
    session.OpenNoBody();
    Ui->ClearCalls();
    const QString request = QStringLiteral("<REFTEST action=\"notify\" warnings=\"Бюджет не утверждён|Бюджет не утверждён\" "
                                           "hints=\"Проверьте даты\"/>");
    QString result;
    ExecServerTask(request, result);
    session.Done();
    EXPECT_FALSE(session.Initialized());
    EXPECT_EQ(RootAttr(result, QStringLiteral("done")), QStringLiteral("1"));

    // The server's warnings and hints, shown once each and taken out.
    QString cleaned;
    ReadResponse(result, cleaned);
    EXPECT_EQ(RootAttr(cleaned, QStringLiteral("done")), QStringLiteral("1"));
    EXPECT_FALSE(cleaned.contains(QStringLiteral("WARNINGS")));
    ASSERT_EQ(Ui->Calls().size(), 2u);
    EXPECT_EQ(Ui->Calls()[0].Text, QStringLiteral("Бюджет не утверждён\r\n"));
    EXPECT_EQ(Ui->Calls()[1].Text, QStringLiteral("Проверьте даты\r\n"));
}
