// A shutdown signal ends the updater binary within 2 s in every state it can
// wait in: a message box, the main form, the wait for the parent process, a
// slow download. Each time nothing of the update stays (staged copies aside),
// the client is not started, the exit code is 128 + the signal, the log ends
// with the closing line, and the next updater runs normally.
#include "BehindClient.h"
#include "support/TestPrint.h"

#include "platform/NamedMutex.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#include <csignal>
#include <functional>

using namespace clientrun;
using behind::WaitFor;
using behind::WithoutStaged;

namespace {

class SignalTest : public behind::BehindClientTest {
protected:
    // Starts the updater, waits until ready() says it is where the case
    // wants it, sends the signal and expects the end of every case.
    void ExpectEndsOnSignal(int signalNumber, const QStringList &args, const std::function<bool()> &ready,
                            const QStringList &extraEnv = {}, bool committed = false)
    {
        QProcess p;
        // Whatever this test run was started with (a script's background
        // ignores SIGINT), the updater starts with the default actions.
        p.setChildProcessModifier([] {
            for (int each : {SIGTERM, SIGINT, SIGHUP})
                ::signal(each, SIG_DFL);
        });
        folder.Start(p, args, extraEnv);
        ASSERT_TRUE(WaitFor([&] { return ready() || p.state() != QProcess::Running; }));
        ASSERT_EQ(p.state(), QProcess::Running) << "ended before the signal:\n"
                                                << folder.LogMessages().join(QLatin1Char('\n')).toStdString();
        QThread::msleep(300); // well inside that state
        QElapsedTimer clock;
        clock.start();
        ASSERT_EQ(::kill(pid_t(p.processId()), signalNumber), 0);
        const bool ended = p.waitForFinished(2000);
        const qint64 ms = clock.elapsed();
        if (!ended) {
            p.kill();
            p.waitForFinished();
        }
        EXPECT_TRUE(ended) << "still running 2 s after the signal";
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 128 + signalNumber);
        std::printf("[   INFO   ] ended %lld ms after signal %d\n", ms, signalNumber);

        if (committed)
            EXPECT_EQ(Digests(folder.Client), newTree) << "the committed update must stay";
        else
            EXPECT_EQ(WithoutStaged(Digests(folder.Client)), oldTree) << "the installed files must be as before";
        EXPECT_TRUE(folder.Journals().isEmpty());
        EXPECT_EQ(folder.StartedWith(300), QStringList({QStringLiteral("<not started>")}));
        const QStringList log = folder.LogMessages();
        ASSERT_FALSE(log.isEmpty());
        EXPECT_TRUE(log.contains(QStringLiteral("System shutdown signal received."))) << log.join(QLatin1Char('\n')).toStdString();
        // Noted when the run learns of it, before the session is closed.
        if (log.contains(QStringLiteral("Connection closing..."))) {
            EXPECT_LT(log.indexOf(QStringLiteral("System shutdown signal received.")),
                      log.indexOf(QStringLiteral("Connection closing...")))
                << log.join(QLatin1Char('\n')).toStdString();
        }
        ASSERT_GE(log.size(), 2);
        EXPECT_TRUE(log.at(log.size() - 2).endsWith(QStringLiteral(" successfully quitted."))) << log.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^Result: 1(29|30|43) signal: copied \\d+, deleted \\d+, left \\d+$"))
                        .match(log.last())
                        .hasMatch())
            << log.last().toStdString();
        EXPECT_FALSE(log.join(QLatin1Char('\n')).contains(QStringLiteral("Ошибка в процессе обновления")));
        EXPECT_TRUE(ProcessesIn(folder.Client).isEmpty());
        // The instance socket is gone with the process.
        EXPECT_EQ(QDir(folder.Home + QStringLiteral("/runtime/pelmar")).entryList({QStringLiteral("*.sock")}, QDir::System),
                  QStringList());
    }

    // The next updater holds the mutex, the socket and the folder anew.
    void ExpectNextRunUpdates()
    {
        server->http.Faults().Clear();
        folder.WriteSettings(server->http.Url());
        folder.ClearLog();
        EXPECT_EQ(folder.Run({QStringLiteral("/UPDATEMODE"), QStringLiteral("/PREFIX:T")}), 0)
            << folder.LogMessages().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(Digests(folder.Client), newTree);
        EXPECT_EQ(folder.StartedWith(), QStringList({QStringLiteral("/PREFIX:T"), QStringLiteral("/AFTERUPDATE")}));
    }

};

} // namespace

TEST_F(SignalTest, InAMessageBox)
{
    // The settings file is missing and somebody is there to read the error.
    QFile::remove(folder.Client + QStringLiteral("/Tarvo2Clnt.ini"));
    ExpectEndsOnSignal(SIGTERM, {QStringLiteral("/UPDATEMODE"), QStringLiteral("/PREFIX:T")},
                       [this] { return LogShows(QStringLiteral("Unhandled error, the updater ends.")); },
                       {QStringLiteral("UPDATER_UNATTENDED=0")});
    ExpectNextRunUpdates();
}

TEST_F(SignalTest, InTheMainForm)
{
    ExpectEndsOnSignal(SIGTERM, {QStringLiteral("/PREFIX:T")},
                       [this] { return server->protocol.RequestLog().contains(QStringLiteral("job_process CLIENTUPDATE/get_resource_description")); },
                       {QStringLiteral("UPDATER_UNATTENDED=0")});
    ExpectNextRunUpdates();
}

TEST_F(SignalTest, WhileWaitingForTheParentProcess)
{
    QProcess parent;
    parent.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(parent.waitForStarted());
    ExpectEndsOnSignal(SIGTERM,
                       {QStringLiteral("/ROOTPROCESS:%1").arg(parent.processId()), QStringLiteral("/UPDATEMODE"),
                        QStringLiteral("/PREFIX:T")},
                       [this] { return LogShows(QStringLiteral("Controller stopping...")); });
    parent.kill();
    parent.waitForFinished();
    ExpectNextRunUpdates();
}

TEST_F(SignalTest, DuringASlowDownloadEachSignalRollsBack)
{
    for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signalNumber);
        folder.ClearLog();
        SlowDownloads();
        // Past the first file: something is staged and journalled.
        ExpectEndsOnSignal(signalNumber, {QStringLiteral("/UPDATEMODE"), QStringLiteral("/PREFIX:T")}, [this] {
            return folder.LogMessages().filter(QStringLiteral("Копируется файл: ")).size() >= 2;
        });
        server->http.Faults().Clear();
    }
    ExpectNextRunUpdates();
}

TEST_F(SignalTest, DuringALargeShareCopy)
{
    // The server names a share holding a file of some gigabytes (sparse, so
    // it costs no disk): the copy runs without the event loop in between.
    server->service->SetDescriptionAttribute(QStringLiteral("client_update_type_default"), QStringLiteral("1"));
    server->service->SetDescriptionAttribute(QStringLiteral("client_share_folder"), folder.Share);
    ASSERT_TRUE(WriteFile(folder.Share + QStringLiteral("/servintf.dll"), "interface library"));
    QFile big(folder.Share + QStringLiteral("/Big.ocx"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly) && big.resize(qint64(3) << 30));
    big.close();
    ExpectEndsOnSignal(SIGTERM, {QStringLiteral("/UPDATEMODE"), QStringLiteral("/PREFIX:T")},
                       [this] { return LogShows(QStringLiteral("Копируется файл: Big.ocx")); });
}

TEST_F(SignalTest, WhileALargeLocalFileIsChecksummed)
{
    // A client file of some gigabytes (sparse, so it costs no disk) under
    // the masks: the inventory reads all of it before the comparison.
    const QString bigFile = folder.Client + QStringLiteral("/Big.ocx");
    QFile big(bigFile);
    ASSERT_TRUE(big.open(QIODevice::WriteOnly) && big.resize(qint64(32) << 30));
    big.close();
    QProcess p;
    folder.Start(p, {QStringLiteral("/UPDATEMODE"), QStringLiteral("/PREFIX:T")});
    ASSERT_TRUE(WaitFor([&] { return LogShows(QStringLiteral("Synchronize...")) || p.state() != QProcess::Running; }));
    QThread::msleep(300);
    ASSERT_EQ(p.state(), QProcess::Running);
    ASSERT_EQ(::kill(pid_t(p.processId()), SIGTERM), 0);
    if (!p.waitForFinished(2000))
        p.kill();
    p.waitForFinished();
    QFile::remove(bigFile);
    EXPECT_EQ(p.exitCode(), 128 + SIGTERM);
    EXPECT_TRUE(LogShows(QStringLiteral("System shutdown signal received.")));
    EXPECT_FALSE(LogShows(QStringLiteral("is ended now"))) << "ended by the watchdog, not by the run";
    const QStringList log = folder.LogMessages();
    ASSERT_GE(log.size(), 2);
    EXPECT_TRUE(log.at(log.size() - 2).endsWith(QStringLiteral(" successfully quitted.")));
    EXPECT_EQ(log.last(), QStringLiteral("Result: 143 signal: copied 0, deleted 0, left 0"));
}

TEST_F(SignalTest, WhileAServerJobIsPolled)
{
    // The comparison runs as a server job that is done only at its 20th
    // status poll: the updater waits in the poll's pauses (up to seconds).
    auto service = server->service;
    server->protocol.AddHandler(QStringLiteral("CLIENTUPDATE"), QStringLiteral("compare_files"),
                                [service](refserver::TRefProtocol &protocol, const refserver::TRefRequest &request) {
                                    refserver::TRefReply reply = service->CompareFiles(protocol, request);
                                    reply.Polls = 20;
                                    return reply;
                                });
    ExpectEndsOnSignal(SIGTERM, {QStringLiteral("/UPDATEMODE"), QStringLiteral("/PREFIX:T")}, [this] {
        return server->protocol.RequestLog().filter(QStringLiteral("job_get_status")).size() >= 3;
    });
    server->protocol.AddHandler(QStringLiteral("CLIENTUPDATE"), QStringLiteral("compare_files"),
                                [service](refserver::TRefProtocol &protocol, const refserver::TRefRequest &request) {
                                    return service->CompareFiles(protocol, request);
                                });
    ExpectNextRunUpdates();
}

TEST_F(SignalTest, WhileWaitingForTheClientInstanceAfterTheCommit)
{
    // A client instance holds its mutex in the updater's runtime folder, so
    // the restart waits for it to go.
    const QByteArray previous = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", (folder.Home + QStringLiteral("/runtime")).toLocal8Bit());
    auto instance = platform::TNamedMutex::Create(QStringLiteral("Pelmar Soft Mutex: ClientUpdater_T"), true);
    qputenv("XDG_RUNTIME_DIR", previous);
    ASSERT_TRUE(instance && instance->Held());

    // Committed: the journal is in its deletion phase, the old files wait for
    // the client's start; the signal lets their removal finish.
    ExpectEndsOnSignal(SIGTERM, {QStringLiteral("/UPDATEMODE"), QStringLiteral("/PREFIX:T")}, [this] {
        const QStringList journals = folder.Journals();
        return !journals.isEmpty() && ReadFile(folder.JournalFolder() + QLatin1Char('/') + journals.first()).contains("\nDELETE\n");
    }, {}, true);
}

TEST_F(SignalTest, ASignalIgnoredAtTheStartStaysIgnored)
{
    // Started as "nohup updater ... &" (SIGHUP ignored) or in the background
    // of a script (SIGINT ignored): the terminal going away or a Ctrl+C meant
    // for the script must not cut the update short.
    for (int signalNumber : {SIGHUP, SIGINT}) {
        SCOPED_TRACE(signalNumber);
        folder.ClearLog();
        QFile::remove(folder.Client + QStringLiteral("/started.txt"));
        WriteOneUpdateBehind(folder);
        SlowDownloads();
        QProcess p;
        p.setChildProcessModifier([signalNumber] { ::signal(signalNumber, SIG_IGN); });
        folder.Start(p, {QStringLiteral("/UPDATEMODE"), QStringLiteral("/PREFIX:T")});
        ASSERT_TRUE(WaitFor([&] {
            return folder.LogMessages().filter(QStringLiteral("Копируется файл: ")).size() >= 2
                || p.state() != QProcess::Running;
        }));
        ASSERT_EQ(::kill(pid_t(p.processId()), signalNumber), 0);
        if (!p.waitForFinished(30000))
            p.kill();
        p.waitForFinished();
        server->http.Faults().Clear();
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0) << folder.LogMessages().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(Digests(folder.Client), newTree);
        EXPECT_EQ(folder.StartedWith(), QStringList({QStringLiteral("/PREFIX:T"), QStringLiteral("/AFTERUPDATE")}));
        EXPECT_FALSE(LogShows(QStringLiteral("System shutdown signal received.")));
    }
}

TEST_F(SignalTest, DuringASlowCommitEachSignalLetsItFinish)
{
    // Forty new files on storage where each rename and deletion takes 50 ms:
    // the commit outlasts the watchdog's grace by seconds. A00.ocx is the
    // first file the commit moves into place.
    for (int i = 0; i < 40; ++i)
        WriteFile(folder.Reference + QStringLiteral("/A%1.ocx").arg(i, 2, 10, QLatin1Char('0')), Pattern(100, i));
    newTree = Digests(folder.Reference);
    for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signalNumber);
        folder.ClearClient();
        WriteOneUpdateBehind(folder);
        folder.ClearLog();
        QProcess p;
        p.setChildProcessModifier([] {
            for (int each : {SIGTERM, SIGINT, SIGHUP})
                ::signal(each, SIG_DFL);
        });
        folder.Start(p, {QStringLiteral("/UPDATEMODE"), QStringLiteral("/PREFIX:T")},
                     {QStringLiteral("UPDATER_FAULTS=slow:50")});
        ASSERT_TRUE(WaitFor([&] {
            return QFile::exists(folder.Client + QStringLiteral("/A00.ocx")) || p.state() != QProcess::Running;
        }));
        ASSERT_EQ(p.state(), QProcess::Running) << "ended before the signal";
        ASSERT_EQ(::kill(pid_t(p.processId()), signalNumber), 0);
        if (!p.waitForFinished(60000))
            p.kill();
        p.waitForFinished();
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 128 + signalNumber);
        // Neither old nor half: the whole new tree, and nothing left to recover.
        EXPECT_EQ(Digests(folder.Client), newTree);
        EXPECT_TRUE(folder.Journals().isEmpty());
        const QStringList log = folder.LogMessages();
        ASSERT_FALSE(log.isEmpty());
        EXPECT_TRUE(log.contains(QStringLiteral("System shutdown signal received."))) << log.join('\n').toStdString();
        EXPECT_FALSE(LogShows(QStringLiteral("is ended now"))) << "ended by the watchdog during the commit";
        EXPECT_TRUE(log.value(log.size() - 2).endsWith(QStringLiteral(" successfully quitted."))) << log.join('\n').toStdString();
        EXPECT_TRUE(log.last().startsWith(QStringLiteral("Result: 1"))) << log.last().toStdString();
        EXPECT_EQ(folder.StartedWith(300), QStringList({QStringLiteral("<not started>")}));
    }
}
