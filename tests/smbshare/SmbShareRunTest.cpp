// The program binary updating from a share read over SMB, as the server
// names it: a whole run, a share that lacks the interface library, and the
// share going away in the middle of a run.
#include "SmbShare.h"

#include "support/ProgramRun.h"
#include "tools/refserver/RefHttpServer.h"
#include "tools/refserver/RefProtocol.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QMap<QString, QString> Tree(const QString &folder)
{
    return programrun::Digests(folder);
}

QMap<QString, QString> WithoutStaged(QMap<QString, QString> files)
{
    for (auto it = files.begin(); it != files.end();)
        it = it.key().endsWith(QStringLiteral(".~new")) ? files.erase(it) : std::next(it);
    return files;
}

bool HoldsStagedCopy(const QString &folder)
{
    return !QDir(folder).entryList({QStringLiteral("*.~new")}, QDir::Files | QDir::Hidden).isEmpty();
}

class SmbShareRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FRoot.isValid());
        FShare = std::make_unique<TSmbShare>(FRoot.filePath(QStringLiteral("smb")));
        SMB_SHARE_UP_OR_SKIP(*FShare);
        client = FRoot.filePath(QStringLiteral("client"));
        reference = FRoot.filePath(QStringLiteral("reference"));
        QDir().mkpath(reference);
        programrun::InstallProgram(client, QStringLiteral(UPDATER_BUILD_DIR "/updater/updater"));
        logPath = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/ClientUpdater/ClientLog/TarvoBoot_T.log");
        QFile::remove(logPath);
        // The server names the mounted share, update kind 1.
        programrun::Write(reference + QStringLiteral("/.clientupdate.xml"),
                          QStringLiteral("<ANSWER client_update_type_default=\"1\" client_share_folder=\"%1\"/>")
                              .arg(FShare->Mounted())
                              .toUtf8());
        FProtocol.SetRootFolder(reference);
        FHttp.Start();
        programrun::Write(client + QStringLiteral("/Tarvo2Clnt.ini"),
                          QStringLiteral("[SERVER]\r\nServerMode=HTTP\r\n[HTTP]\r\nURL=%1\r\n").arg(FHttp.Url()).toUtf8());
    }
    void TearDown() override
    {
        if (FRunning.state() != QProcess::NotRunning) {
            FRunning.kill();
            FRunning.waitForFinished();
        }
    }

    TSmbShare &share() { return *FShare; }

    // The share holds version 2 and count controls; the client version 1 of
    // each, a day older, and one control the share no longer has.
    void publish(int count, qsizetype size)
    {
        const QDateTime published = QDateTime::currentDateTime().addSecs(-600);
        share().Write(QStringLiteral("MainController.exe"), programrun::FakeClientScript(QStringLiteral("2")), published);
        // As a Windows server holds it: the run asks for "servintf.dll".
        share().Write(QStringLiteral("ServIntf.dll"), "interface library", published);
        const QDateTime installed = published.addDays(-1);
        for (int i = 0; i < count; ++i) {
            const QString name = QStringLiteral("Control%1.ocx").arg(i, 2, 10, QLatin1Char('0'));
            share().Write(name, QByteArray(size, char('a' + i % 26)), published);
            programrun::Write(client + QLatin1Char('/') + name, "version 1", installed);
        }
        programrun::Write(client + QStringLiteral("/Legacy.ocx"), "retired", installed);
        programrun::SetTime(client + QStringLiteral("/MainController.exe"), installed);
        ASSERT_TRUE(share().WaitUntilSeen());
    }

    QMap<QString, QString> expectedClient() const
    {
        QMap<QString, QString> files = Tree(FShare->Served());
        files.remove(QStringLiteral("ServIntf.dll")); // not one of the client's masks
        return files;
    }

    QStringList args() const { return {QStringLiteral("/UPDATEMODE"), QStringLiteral("/PREFIX:T")}; }
    int run(const QStringList &extraEnv = {}) { return programrun::Run(client, args(), extraEnv, stdErr); }
    QStringList log() const { return programrun::LogMessages(logPath); }
    QString logText() const { return log().join(QLatin1Char('\n')); }

    QString client, reference, logPath, stdErr;
    QProcess FRunning;

private:
    QTemporaryDir FRoot{QDir::tempPath() + QStringLiteral("/updater-smb-XXXXXX")};
    std::unique_ptr<TSmbShare> FShare;
    refserver::TRefProtocol FProtocol;
    refserver::TRefHttpServer FHttp{FProtocol};
};

} // namespace

TEST_F(SmbShareRunTest, AnAutomaticRunBringsTheClientInLineAndTheNextFindsNothingToDo)
{
    const int controls = ForRound(8, 400);
    publish(controls, 100000);
    EXPECT_EQ(run(), 0) << stdErr.toStdString();
    EXPECT_EQ(Tree(client), expectedClient());
    EXPECT_EQ(programrun::TakeStarted(client), QStringList({QStringLiteral("/PREFIX:T"), QStringLiteral("/AFTERUPDATE")}));
    EXPECT_EQ(log().last(), QStringLiteral("Result: 0 ok: copied %1, deleted 1, left 0").arg(controls + 1));

    EXPECT_EQ(run(), 0) << stdErr.toStdString();
    EXPECT_EQ(log().last(), QStringLiteral("Result: 0 ok: copied 0, deleted 0, left 0"));
}

TEST_F(SmbShareRunTest, AShareWithoutTheInterfaceLibraryIsRefusedAndNothingChanges)
{
    publish(2, 1000);
    ASSERT_TRUE(QFile::remove(share().Served(QStringLiteral("ServIntf.dll"))));
    ASSERT_TRUE(share().WaitUntilSeen());
    const QMap<QString, QString> before = Tree(client);

    EXPECT_EQ(run(), 3) << stdErr.toStdString();
    EXPECT_EQ(Tree(client), before);
    EXPECT_TRUE(logText().contains(QStringLiteral("Папка: %1 не содержит необходимых файлов. Нет файла servintf.dll.").arg(share().Mounted())))
        << logText().toStdString();
}

namespace {

struct TLoss {
    const char *name;
    void (TSmbShare::*cut)();
    void (TSmbShare::*mend)();
    const char *reason; // the system's, as the log names it
};

void PrintTo(const TLoss &loss, std::ostream *os)
{
    *os << loss.name;
}

class SmbShareLossTest : public SmbShareRunTest, public ::testing::WithParamInterface<TLoss> {};

} // namespace

TEST_P(SmbShareLossTest, TheShareGoingAwayInTheMiddleRollsBackNamesTheReasonAndTheNextRunFinishes)
{
    publish(ForRound(12, 60), 200000);
    const QMap<QString, QString> before = Tree(client);

    // Renames slowed, so that the share goes while files are still to copy.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("UPDATER_UNATTENDED"), QStringLiteral("1"));
    env.insert(QStringLiteral("UPDATER_FAULTS"), QStringLiteral("slow:150"));
    FRunning.setProcessEnvironment(env);
    FRunning.setWorkingDirectory(client);
    FRunning.start(client + QStringLiteral("/updater"), args());
    ASSERT_TRUE(FRunning.waitForStarted());
    for (int waited = 0; !HoldsStagedCopy(client) && waited < 30000 && FRunning.state() != QProcess::NotRunning; waited += 10)
        QThread::msleep(10);
    ASSERT_TRUE(HoldsStagedCopy(client)) << "the run copied nothing";
    (share().*GetParam().cut)();
    ASSERT_TRUE(FRunning.waitForFinished(60000));

    EXPECT_EQ(FRunning.exitCode(), 3) << FRunning.readAllStandardError().toStdString();
    EXPECT_EQ(WithoutStaged(Tree(client)), before);
    // The failed step names the file and the system's reason.
    QString failure;
    for (const QString &line : log())
        if (failure.isEmpty() && (line.startsWith(QStringLiteral("Не удалось обновить файл: ")) || line.startsWith(QStringLiteral("Указанный путь: "))))
            failure = line;
    EXPECT_TRUE(failure.endsWith(QStringLiteral("(%1)").arg(QString::fromUtf8(GetParam().reason)))) << logText().toStdString();
    EXPECT_EQ(programrun::TakeStarted(client), QStringList({QStringLiteral("/PREFIX:T"), QStringLiteral("/AFTERUPDATE")}));

    (share().*GetParam().mend)();
    ASSERT_TRUE(share().WaitUntilSeen());
    EXPECT_EQ(run(), 0) << stdErr.toStdString();
    EXPECT_EQ(Tree(client), expectedClient());
}

INSTANTIATE_TEST_SUITE_P(Share, SmbShareLossTest,
                         ::testing::Values(TLoss{"ServerStopped", &TSmbShare::StopServer, &TSmbShare::StartServer, "Input/output error"},
                                           TLoss{"MountLost", &TSmbShare::LoseMount, &TSmbShare::Remount,
                                                 "Transport endpoint is not connected"}),
                         [](const ::testing::TestParamInfo<TLoss> &info) { return std::string(info.param.name); });
