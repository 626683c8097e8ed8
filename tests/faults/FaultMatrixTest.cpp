// The fault matrix: the updater binary under /UPDATEMODE against a reference
// server that fails in one way per case, or on a disk that fills up. Every
// case must end with the installed files byte for byte as before, the error
// in the log and in a message box (the unattended seam writes each box it
// answers to the log), the client started again, and no process left.
#include "crash/ClientRun.h"
#include "support/SmallFileSystem.h"
#include "support/TestPrint.h"

#include "common/XMLUtils.h"
#include "tools/refserver/RefDocuments.h"

#include <QElapsedTimer>

#include <functional>

#include <cerrno>
#include <cstring>

using namespace clientrun;
using refserver::TRefFault;
using refserver::TRefFaultKind;

namespace {

// The masks are in upper case with backslashes, while the files on disk have mixed case and
// slashes. data\*.* takes in everything in that folder, also .~new and .~del files left by an
// earlier run.
const QString Description = QStringLiteral(
    "<RESOURCELIST><RESOURCE><RESOURCE NAME='CLIENT' REQUIRED='1'><ITEM><ITEM PATH='MAINCONTROLLER.EXE'/>"
    "<ITEM PATH='*.OCX'/><ITEM PATH='*.BPL'/><ITEM PATH='data\\*.*'/></ITEM></RESOURCE></RESOURCE></RESOURCELIST>");


// nth counts get_file requests, so 3 lets two answers through before the fault strikes. text is
// the message for the ErrorDocument kind; the other callers leave it empty.
TRefFault GetFileFault(TRefFaultKind kind, int nth, const QString &text = QString())
{
    TRefFault fault;
    fault.Kind = kind;
    fault.Method = QStringLiteral("job_process");
    fault.Action = QStringLiteral("get_file");
    fault.Nth = nth;
    fault.Text = text;
    return fault;
}

class FaultMatrixTest : public ::testing::Test {
public:
    // Tests with a single case start from this state. Those that loop over cases call Fresh again
    // for each one.
    void SetUp() override { Fresh(); }

    // A new client folder and server: the client is one update behind.
    void Fresh()
    {
        // The server works on the Reference folder of the old client, so it has to go before that
        // folder is replaced.
        server.reset();
        client = std::make_unique<TClientFolder>();
        TClientFolder &folder = *client;
        server = std::make_unique<TReferenceServer>(folder.Reference);
        server->service->SetDescriptionAttribute(QStringLiteral("client_resource_description"), Description);
        folder.WriteSettings(server->http.Url());
        // And a fourth file to fetch, an empty one.
        WriteOneUpdateBehind(folder);
        // A file without content is a boundary case of the download: there is no data to put into
        // a chunk, yet the file must be created.
        WriteFile(folder.Reference + QStringLiteral("/data/Empty.bpl"), QByteArray());
    }

    // Runs the update and checks what every case must end with.
    void ExpectRolledBackAndRestarted(const QString &errorText, const QStringList &extraEnv = {})
    {
        const TClientFolder &folder = *client;
        // Taken just before the run, so files that a test added to the client beforehand count as
        // installed and must survive too.
        const TTree before = Digests(folder.Client);
        QElapsedTimer clock;
        // A failed ASSERT leaves only this helper, not the calling test, so a loop over cases goes
        // on with the next one.
        clock.start();
        // Unattended, a failed automatic update ends with 3.
        ASSERT_EQ(folder.Run({QStringLiteral("/UPDATEMODE"), QStringLiteral("/PREFIX:T")}, extraEnv, 30000), 3)
            << folder.LogMessages().join(QLatin1Char('\n')).toStdString();

        const TTree after = Digests(folder.Client);
        // Rollback puts new files back under their .~new names and may leave them there, so staged
        // copies are taken out before the comparison.
        EXPECT_EQ(WithoutStaged(after), before) << "the installed files must be as before";
        // No journal may be left behind, or the next run would find a transaction that is already
        // settled.
        EXPECT_TRUE(folder.Journals().isEmpty());

        const QString log = folder.LogMessages().join(QLatin1Char('\n'));
        EXPECT_TRUE(log.contains(QStringLiteral("Ошибка в процессе обновления. \n\nТекст ошибки: "))) << log.toStdString();
        EXPECT_TRUE(log.contains(errorText)) << log.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("Копируется файл: "))) << "the fault must hit the update itself";
        // Title, heading and error must stand in one and the same line. Finding them scattered
        // over the log would not prove that the user was shown the cause.
        bool boxShown = false;
        for (const QString &line : folder.LogMessages())
            boxShown = boxShown || (line.startsWith(QStringLiteral("Unattended error"))
                                    && line.contains(QStringLiteral("Ошибка в процессе обновления.")) && line.contains(errorText));
        EXPECT_TRUE(boxShown) << "no error box with the error: " << log.toStdString();

        // The restarted client gets the /PREFIX argument passed through, while /UPDATEMODE is
        // replaced by /AFTERUPDATE. Passing /UPDATEMODE on would ask for another update.
        EXPECT_EQ(folder.StartedWith(), QStringList({QStringLiteral("/PREFIX:T"), QStringLiteral("/AFTERUPDATE")}));
        ExpectNothingLeftRunning();
    }

    void ExpectNothingLeftRunning()
    {
        const TClientFolder &folder = *client;
        QElapsedTimer clock;
        clock.start();
        // The restarted client may still be finishing when the updater has returned, so the list
        // is polled for up to ten seconds before a remaining process counts as a failure.
        QStringList running = ProcessesIn(folder.Client);
        while (!running.isEmpty() && clock.elapsed() < 10000) {
            QThread::msleep(20);
            running = ProcessesIn(folder.Client);
        }
        EXPECT_EQ(running, QStringList());
    }

    // Replaces get_file by the service's answer, edited for the chunk at
    // offset of the file.
    void EditAnswer(const QString &file, const QString &offset, std::function<void(TXMLRoot &)> edit)
    {
        auto service = server->service;
        // The handler is called long after this function has returned, so it captures everything
        // by value.
        server->protocol.AddHandler(
            QStringLiteral("CLIENTUPDATE"), QStringLiteral("get_file"),
            [service, file, offset, edit](refserver::TRefProtocol &protocol, const refserver::TRefRequest &request) {
                refserver::TRefReply reply = service->GetFile(protocol, request);
                // The real answer is always built first and changed only for this file and offset;
                // other chunks pass through untouched. The offset is compared as text, so it must
                // be written just as the updater sends it.
                if (request.Attr(QStringLiteral("file_name")) == file && request.Attr(QStringLiteral("offset")) == offset) {
                    TXMLRoot answer = refserver::ParseElement(reply.Text);
                    edit(answer);
                    reply.Text = refserver::ElementText(answer);
                }
                return reply;
            });
    }

    std::unique_ptr<TClientFolder> client;
    std::unique_ptr<TReferenceServer> server;
};

} // namespace

TEST_F(FaultMatrixTest, EveryServerFaultEndsInARollbackAndARestart)
{
    struct Case {
        const char *name;
        // Receives the fixture at the time of the call, because each case has a new server and a
        // reference taken earlier would point to the old one.
        std::function<void(FaultMatrixTest &)> arm;
        QString errorText; // in the error's text, as logged and shown
    };
    // Each case pairs one way to fail with a piece of text that identifies its cause. The text
    // keeps a case from passing when the update broke for some other reason.
    const Case cases[] = {
        {"server gone in the middle of the download",
         [](FaultMatrixTest &t) { t.server->http.Faults().Add(GetFileFault(TRefFaultKind::Vanish, 3)); },
         QStringLiteral("transfer closed")},
        {"connection reset halfway through a chunk",
         [](FaultMatrixTest &t) { t.server->http.Faults().Add(GetFileFault(TRefFaultKind::Reset, 2)); },
         QStringLiteral("transfer closed")},
        {"HTTP 500", [](FaultMatrixTest &t) { t.server->http.Faults().Add(GetFileFault(TRefFaultKind::Http500, 3)); },
         QStringLiteral("Internal Server Error")},
        {"answer that is not XML",
         [](FaultMatrixTest &t) { t.server->http.Faults().Add(GetFileFault(TRefFaultKind::Malformed, 2)); },
         QStringLiteral("Premature end of document.")},
        {"corrupt gzipv2 answer",
         [](FaultMatrixTest &t) { t.server->http.Faults().Add(GetFileFault(TRefFaultKind::CorruptGzip, 2)); },
         QStringLiteral("data error")},
        {"error document on the fourth get_file",
         [](FaultMatrixTest &t) {
             // The server's own message must reach the log and the box, not just a general failure
             // text.
             t.server->http.Faults().Add(GetFileFault(TRefFaultKind::ErrorDocument, 4, QStringLiteral("Сбой чтения файла")));
         },
         QStringLiteral("Сбой чтения файла")},
        {"chunk of another size than its part_size",
         [](FaultMatrixTest &t) {
             // An offset above 0 means that the beginning of Charts.ocx has already arrived, so
             // the failure leaves a partly written staged copy behind. The declared size differs
             // from the data sent, and the updater has to notice.
             t.EditAnswer(QStringLiteral("\\Charts.ocx"), QStringLiteral("100000"),
                          [](TXMLRoot &a) { a.setAttribute(QStringLiteral("part_size"), QStringLiteral("99999")); });
         },
         QStringLiteral("Assertion failure")},
        {"finished that is no Boolean",
         [](FaultMatrixTest &t) {
             // Starts with a digit but has a letter after it, so a parser that stops at the first
             // bad character would accept it.
             t.EditAnswer(QStringLiteral("\\Charts.ocx"), QStringLiteral("100000"),
                          [](TXMLRoot &a) { a.setAttribute(QStringLiteral("finished"), QStringLiteral("2x")); });
         },
         QStringLiteral("'2x' is not a valid boolean value")},
        {"time that is no date",
         [](FaultMatrixTest &t) {
             // A real calendar date, but in a layout the protocol does not use. It must be refused
             // rather than turned into a wrong file time.
             t.EditAnswer(QStringLiteral("\\Charts.ocx"), QStringLiteral("300000"),
                          [](TXMLRoot &a) { a.setAttribute(QStringLiteral("time"), QStringLiteral("14.03.2023")); });
         },
         QStringLiteral("Invalid argument to date encode")},
        {"chunk without its FILE element",
         [](FaultMatrixTest &t) {
             // The answer stays well-formed XML and only lacks its data, so the updater must check
             // for the element. The message names the file without the leading backslash of the
             // request.
             t.EditAnswer(QStringLiteral("\\Charts.ocx"), QStringLiteral("100000"),
                          [](TXMLRoot &a) { a.removeChild(a.firstChildElement(QStringLiteral("FILE"))); });
         },
         QStringLiteral("Сервер не передал данные файла: Charts.ocx")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Armed faults and replaced handlers live in the server, so a new one keeps a case from
        // inheriting those of the case before.
        Fresh();
        c.arm(*this);
        ExpectRolledBackAndRestarted(c.errorText);
    }
}

// The updater is a separate process that a fault scope in this one cannot reach, so the fault is
// passed in its environment as operation:file.
TEST_F(FaultMatrixTest, DiskFullDuringADownloadRollsBack)
{
    // Through the file system seam: writing the staged copy fails.
    ExpectRolledBackAndRestarted(QStringLiteral("Cannot create file"), {QStringLiteral("UPDATER_FAULTS=write:Charts.ocx.~new")});
}

TEST_F(FaultMatrixTest, RealDiskFullDuringADownloadRollsBack)
{
    // A folder of the client on a file system of 256 KB that the download of
    // data\big.dat fills.
    const TClientFolder &folder = *client;
    const QString data = folder.Client + QStringLiteral("/data");
    // The mount hides what the folder held before, so the files of this test are written only
    // after it. The object has to live until the end of the test.
    const TSmallFileSystem small(data, "256k");
    // Mounting may not be permitted where the tests run, which says nothing about the updater, so
    // the test is skipped instead of failed.
    if (!small.Mounted())
        GTEST_SKIP() << "a tmpfs cannot be mounted here (" << small.Error() << ")";
    WriteFile(data + QStringLiteral("/notes.dat"), "kept");
    // The old version takes 100000 of the 262144 bytes, which leaves about 162000 for a new one of
    // 600000. The download therefore starts normally and fails partway.
    WriteFile(data + QStringLiteral("/big.dat"), Pattern(100000, 5));
    WriteFile(folder.Reference + QStringLiteral("/data/big.dat"), Pattern(600000, 6));
    // The path in the message ends in .~new: the disk filled up while writing the staged copy, and
    // the installed big.dat was not touched.
    ExpectRolledBackAndRestarted(QStringLiteral("Stream write error. ") + data + QStringLiteral("/big.dat.~new: No space left on device"));
}

TEST_F(FaultMatrixTest, ServerOutOfReachAtTheStartChangesNothingAndRestartsTheClient)
{
    // The connection message, then the main form, which nobody can answer
    // unattended: no update, the client started again, exit code 2.
    const TClientFolder &folder = *client;
    // Overwrites the settings from Fresh, whose server is still running, with a port where nothing
    // listens.
    folder.WriteSettings(QStringLiteral("http://127.0.0.1:%1/").arg(FreeLoopbackPort()));
    const TTree before = Digests(folder.Client);
    EXPECT_EQ(folder.Run({QStringLiteral("/UPDATEMODE"), QStringLiteral("/PREFIX:T")}), 2);
    // Staged copies are not taken out of this comparison, since without a connection not even a
    // download may have begun.
    EXPECT_EQ(Digests(folder.Client), before);
    const QString log = folder.LogMessages().join(QLatin1Char('\n'));
    EXPECT_TRUE(log.contains(QStringLiteral("Unattended error \"Обновление клиентской части\": Не удалось подключиться к серверу "
                                            "приложения.")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Нет соединения с сервером приложений."))) << log.toStdString();
    EXPECT_EQ(folder.StartedWith(), QStringList({QStringLiteral("/PREFIX:T"), QStringLiteral("/AFTERUPDATE")}));
    ExpectNothingLeftRunning();
}

namespace {

int Mode(const QString &path)
{
    // Qt also reports bits for the current user, group and others. Only the owner's three are
    // kept, so the result can be compared directly with the permissions a case has set.
    return int(QFileInfo(path).permissions() & (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

} // namespace

TEST_F(FaultMatrixTest, ClientFromAShareKeepsItsModeAndIsStartedAgain)
{
    // The share holds the client without execute bits, as a share served from
    // another system does. Replaced, it stays executable; one that was never
    // executable cannot be started, and that is logged and shown.
    struct Case {
        const char *name;
        QFile::Permissions installed;
        bool started;
    };
    const QFile::Permissions executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    // Both cases get the same file from the share, without execute permission. Only the mode of
    // the installed client differs, so that alone decides whether it can be started afterwards.
    const Case cases[] = {{"an executable client", executable, true},
                          {"a client that was never executable", QFile::ReadOwner | QFile::WriteOwner, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        const TClientFolder &folder = *client;
        // These attributes must be set before the run, as the updater learns from the server's
        // description that it should take the files from the share.
        server->service->SetDescriptionAttribute(QStringLiteral("client_update_type_default"), QStringLiteral("1"));
        server->service->SetDescriptionAttribute(QStringLiteral("client_share_folder"), folder.Share);
        WriteFile(folder.Share + QStringLiteral("/servintf.dll"), "interface library");
        WriteFile(folder.Share + QStringLiteral("/MainController.exe"), ClientScript(QStringLiteral("2")));
        QFile::setPermissions(folder.Share + QStringLiteral("/MainController.exe"), QFile::ReadOwner | QFile::WriteOwner);
        // Set last, after the folder has been filled, so that writing the files cannot change the
        // mode under test.
        QFile::setPermissions(folder.Client + QStringLiteral("/MainController.exe"), c.installed);

        // Unattended, a client left unstarted is the exit code's to tell.
        EXPECT_EQ(folder.Run({QStringLiteral("/UPDATEMODE"), QStringLiteral("/PREFIX:T")}), c.started ? 0 : 4);
        const QString exe = folder.Client + QStringLiteral("/MainController.exe");
        // Proves that the file was really replaced. Without this the mode check below could pass
        // on the old client that was never touched.
        EXPECT_EQ(ReadFile(exe), ClientScript(QStringLiteral("2")));
        EXPECT_EQ(Mode(exe), int(c.installed));
        const QString log = folder.LogMessages().join(QLatin1Char('\n'));
        const QString failed = QStringLiteral("Не удалось запустить клиентское приложение: ");
        if (c.started) {
            EXPECT_EQ(folder.StartedWith(), QStringList({QStringLiteral("/PREFIX:T"), QStringLiteral("/AFTERUPDATE")}));
            EXPECT_FALSE(log.contains(failed)) << log.toStdString();
        } else {
            // The update itself succeeded in this case; only the start fails. The placeholder
            // stands for a client that recorded no arguments.
            EXPECT_EQ(folder.StartedWith(500), QStringList({QStringLiteral("<not started>")}));
            EXPECT_TRUE(log.contains(failed + folder.Client)) << log.toStdString();
            EXPECT_TRUE(log.contains(QStringLiteral("Unattended error \"Обновление клиентской части\": ") + failed))
                << log.toStdString();
        }
        ExpectNothingLeftRunning();
    }
}

TEST_F(FaultMatrixTest, OldFileThatCannotBeRemovedLeavesTheUpdateDone)
{
    const TClientFolder &folder = *client;
    // After the exchange Grid.ocx.~new holds the old file, so a fault on deleting that name hits
    // the cleanup and not the update. The exit code is still 0.
    ASSERT_EQ(folder.Run({QStringLiteral("/UPDATEMODE"), QStringLiteral("/PREFIX:T")},
                         {QStringLiteral("UPDATER_FAULTS=delete:Grid.ocx.~new")}),
              0);
    const TTree updated = Digests(folder.Reference);
    TTree withLeftover = updated;
    // The exchange left the old file under the staged copy's name.
    withLeftover.insert(QStringLiteral("Grid.ocx.~new"), Digests(folder.Client).value(QStringLiteral("Grid.ocx.~new")));
    EXPECT_EQ(Digests(folder.Client), withLeftover);
    const QString log = folder.LogMessages().join(QLatin1Char('\n'));
    EXPECT_FALSE(log.contains(QStringLiteral("Ошибка в процессе обновления."))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Old file not removed, a later run removes it: "))) << log.toStdString();
    EXPECT_EQ(folder.StartedWith(), QStringList({QStringLiteral("/PREFIX:T"), QStringLiteral("/AFTERUPDATE")}));
    ExpectNothingLeftRunning();

    // The next run, without the fault, finds nothing to update and removes it.
    EXPECT_EQ(folder.Run({QStringLiteral("/UPDATEMODE"), QStringLiteral("/PREFIX:T")}), 0);
    // Now without the extra entry: the leftover has to be gone although this run had no file to
    // replace.
    EXPECT_EQ(Digests(folder.Client), updated);
    EXPECT_TRUE(folder.Journals().isEmpty());
}

TEST_F(FaultMatrixTest, FileSystemWithoutTheExchangeStillUpdates)
{
    // As on a FUSE or SMB mount: the commit moves each old file aside first.
    const TClientFolder &folder = *client;
    // The fault names no file, unlike those above that are aimed at a single one.
    ASSERT_EQ(folder.Run({QStringLiteral("/UPDATEMODE"), QStringLiteral("/PREFIX:T")}, {QStringLiteral("UPDATER_FAULTS=exchange:")}), 0);
    // An exact match also shows that the files moved aside were removed again after the commit.
    EXPECT_EQ(Digests(folder.Client), Digests(folder.Reference));
    EXPECT_TRUE(folder.LogMessages().join(QLatin1Char('\n')).contains(QStringLiteral("Names cannot be exchanged in ")));
    EXPECT_TRUE(folder.Journals().isEmpty());
}

TEST_F(FaultMatrixTest, LeftoversOfEarlierRunsNeverWedgeLaterOnes)
{
    // What a clean run makes of this client.
    ASSERT_EQ(client->Run({QStringLiteral("/UPDATEMODE"), QStringLiteral("/PREFIX:T")}), 0);
    // The state after a clean run is the yardstick for the runs with leftovers, which must end in
    // exactly the same tree.
    const TTree updated = Digests(client->Client);

    // The first run has already updated its client, so a new one is needed that is behind again.
    Fresh();
    const TClientFolder &folder = *client;
    // Companions of changed files under the masks, data\*.* among them.
    WriteFile(folder.Client + QStringLiteral("/Grid.ocx.~del"), "grid 0");
    // If the updater took this for a finished download, Charts.ocx would end up with the wrong
    // content and the digests would differ.
    WriteFile(folder.Client + QStringLiteral("/Charts.ocx.~new"), "half a download");
    WriteFile(folder.Client + QStringLiteral("/Legacy.ocx.~new"), "stale");
    WriteFile(folder.Client + QStringLiteral("/data/Empty.bpl.~del"), "older");
    // The first run has to update in spite of the leftovers. The second finds the client up to
    // date and must neither fail nor change anything.
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        EXPECT_EQ(folder.Run({QStringLiteral("/UPDATEMODE"), QStringLiteral("/PREFIX:T")}), 0);
        EXPECT_EQ(Digests(folder.Client), updated);
        const QString log = folder.LogMessages().join(QLatin1Char('\n'));
        EXPECT_FALSE(log.contains(QStringLiteral("Ошибка в процессе обновления."))) << log.toStdString();
    }
    EXPECT_TRUE(folder.Journals().isEmpty());
}
