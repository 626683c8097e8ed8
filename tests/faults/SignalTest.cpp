// A shutdown signal ends the updater binary within 2 s in every state it can
// wait in: a message box, the main form, the wait for the parent process, a
// slow download. Each time nothing of the update stays (staged copies aside),
// the client is not started, the exit code is 128 + the signal, the log ends
// with the closing line, and the next updater runs normally.
#include "crash/ClientRun.h"
#include "support/TestPrint.h"

#include <QElapsedTimer>

#include <csignal>
#include <functional>

using namespace clientrun;
using refserver::TRefFault;
using refserver::TRefFaultKind;

namespace {

const QString kDescription = QStringLiteral(
    "<RESOURCELIST><RESOURCE><RESOURCE NAME='CLIENT' REQUIRED='1'><ITEM><ITEM PATH='MAINCONTROLLER.EXE'/>"
    "<ITEM PATH='*.OCX'/><ITEM PATH='data\\*.*'/></ITEM></RESOURCE></RESOURCE></RESOURCELIST>");

QByteArray Pattern(int size, int seed)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 7 + i / 1000 + seed) & 0xff);
    return data;
}

TTree WithoutStaged(TTree tree)
{
    tree.removeIf([](auto it) { return it.key().endsWith(QStringLiteral(".~new")); });
    return tree;
}

bool WaitFor(const std::function<bool()> &condition, int timeoutMs = 30000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QThread::msleep(10);
    }
    return true;
}

class SignalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = std::make_unique<TReferenceServer>(folder.Reference);
        server->service->SetDescriptionAttribute(QStringLiteral("client_resource_description"), kDescription);
        folder.WriteSettings(server->http.Url());
        // Three files to fetch, Charts.ocx in four chunks, one to delete.
        WriteFile(folder.Reference + QStringLiteral("/MainController.exe"), ClientScript(QStringLiteral("2")));
        WriteFile(folder.Reference + QStringLiteral("/Charts.ocx"), Pattern(350000, 2));
        WriteFile(folder.Reference + QStringLiteral("/Grid.ocx"), "grid 2");
        WriteFile(folder.Client + QStringLiteral("/MainController.exe"), ClientScript(QStringLiteral("1")));
        WriteFile(folder.Client + QStringLiteral("/Charts.ocx"), Pattern(120000, 1));
        WriteFile(folder.Client + QStringLiteral("/Grid.ocx"), "grid 1");
        WriteFile(folder.Client + QStringLiteral("/Legacy.ocx"), "retired");
        WriteFile(folder.Client + QStringLiteral("/data/notes.dat"), "kept");
        for (const QString &exe : {folder.Reference, folder.Client})
            QFile::setPermissions(exe + QStringLiteral("/MainController.exe"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        oldTree = Digests(folder.Client);
        newTree = Digests(folder.Reference);
    }

    bool LogShows(const QString &text) const { return folder.LogMessages().join(QLatin1Char('\n')).contains(text); }

    // Starts the updater, waits until ready() says it is where the case
    // wants it, sends the signal and expects the end of every case.
    void ExpectEndsOnSignal(int signalNumber, const QStringList &args, const std::function<bool()> &ready,
                            const QStringList &extraEnv = {})
    {
        QProcess p;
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

        EXPECT_EQ(WithoutStaged(Digests(folder.Client)), oldTree) << "the installed files must be as before";
        EXPECT_TRUE(folder.Journals().isEmpty());
        EXPECT_EQ(folder.StartedWith(300), QStringList({QStringLiteral("<not started>")}));
        const QStringList log = folder.LogMessages();
        ASSERT_FALSE(log.isEmpty());
        EXPECT_TRUE(log.contains(QStringLiteral("System shutdown signal received."))) << log.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(log.last().endsWith(QStringLiteral(" successfully quitted."))) << log.join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(log.join(QLatin1Char('\n')).contains(QStringLiteral("Ошибка в процессе обновления")));
        EXPECT_TRUE(ProcessesIn(folder.Client).isEmpty());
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

    void SlowDownloads()
    {
        TRefFault slow;
        slow.Kind = TRefFaultKind::Delay;
        slow.Method = QStringLiteral("job_process");
        slow.Action = QStringLiteral("get_file");
        slow.DelayMs = 800;
        server->http.Faults().Add(slow);
    }

    TClientFolder folder;
    std::unique_ptr<TReferenceServer> server;
    TTree oldTree, newTree;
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
