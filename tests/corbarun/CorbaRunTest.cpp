// Automatic update runs of the program binary over CORBA: the client tree
// brought into line as over HTTP, the client restarted, the copy of the
// server interface library made and removed, and runs that cannot connect.
#include "support/LoopbackPort.h"
#include "support/TestPrint.h"
#include "CorbaRunFixture.h"

#include <QDirIterator>
#include <QElapsedTimer>

#include <csignal>

namespace {

const QDateTime Old(QDate(2023, 3, 14), QTime(9, 26, 53));

// Every file below folder by its content digest (withTimes: and its
// last-write time and whether it is executable), except the program, its
// settings and the fake client's record.
QMap<QString, QString> tree(const QString &folder, bool withTimes = false)
{
    QMap<QString, QString> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = QDir(folder).relativeFilePath(path);
        if (rel == QLatin1String("started.txt") || rel == QLatin1String("updater") || rel == QLatin1String("Tarvo2Clnt.ini"))
            continue;
        QString entry = CorbaRunFixture::digest(CorbaRunFixture::read(path));
        if (withTimes) {
            const QFileInfo info(path);
            entry += QStringLiteral(" %1 %2").arg(info.lastModified().toMSecsSinceEpoch()).arg(info.isExecutable() ? 'x' : '-');
        }
        files.insert(rel, entry);
    }
    return files;
}

class CorbaRunTest : public CorbaRunFixture {
protected:
    void TearDown() override
    {
        FParent.waitForFinished();
        CorbaRunFixture::TearDown();
    }

    // Version 2 on the server: a changed control, a new one of several
    // chunks, an empty package and the unchanged one.
    void fillReference()
    {
        writeClient(reference, QStringLiteral("2"));
        write(reference + QStringLiteral("/Grid.ocx"), "grid 2");
        QByteArray big(250000, '\0');
        for (int i = 0; i < big.size(); ++i)
            big[i] = char(i * 7 % 251);
        write(reference + QStringLiteral("/Charts.ocx"), big);
        write(reference + QStringLiteral("/Empty.bpl"), QByteArray());
        write(reference + QStringLiteral("/Reports.bpl"), "reports");
    }

    // Version 1 installed: the old control, one the server no longer has and
    // the unchanged package with a time of its own.
    static void fillClient(const QString &folder)
    {
        write(folder + QStringLiteral("/Grid.ocx"), "grid 1", Old);
        write(folder + QStringLiteral("/Legacy.ocx"), "retired", Old);
        write(folder + QStringLiteral("/Reports.bpl"), "reports", Old);
        setTime(folder + QStringLiteral("/MainController.exe"), Old);
    }

    // A parent process that ends on its own shortly.
    QString startParent()
    {
        FParent.start(QStringLiteral("sleep"), {QStringLiteral("0.3")});
        FParent.waitForStarted();
        return QStringLiteral("/ROOTPROCESS:%1").arg(FParent.processId());
    }

    // Every file below the temporary folder, with the path from it.
    QStringList tempFiles() const
    {
        QStringList files;
        QDirIterator it(temp, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << QDir(temp).relativeFilePath(it.next());
        files.sort();
        return files;
    }
    QStringList tempFolders() const { return QDir(temp).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden); }

    QProcess FParent;
};

struct TSettingsCase {
    const char *ServerMode; // nullptr: no such key
    const char *LibraryName;
};

void PrintTo(const TSettingsCase &c, std::ostream *os)
{
    *os << "ServerMode " << (c.ServerMode ? '"' + std::string(c.ServerMode) + '"' : std::string("(none)")) << ", library "
        << c.LibraryName;
}

class CorbaSettingsTest : public CorbaRunTest, public ::testing::WithParamInterface<TSettingsCase> {};

} // namespace

// Any mode but "HTTP" is CORBA; the library is found whatever the case of its name.
INSTANTIATE_TEST_SUITE_P(Modes, CorbaSettingsTest,
                         ::testing::Values(TSettingsCase{"CORBA", "servintf.dll"}, TSettingsCase{"", "ServIntf.dll"},
                                           TSettingsCase{nullptr, "SERVINTF.DLL"}),
                         [](const ::testing::TestParamInfo<TSettingsCase> &info) {
                             const char *mode = info.param.ServerMode;
                             return std::string(!mode ? "NoMode" : *mode ? mode : "EmptyMode") + "_"
                                 + std::to_string(info.index);
                         });

TEST_P(CorbaSettingsTest, AutomaticRunUpdatesTheTreeRestartsTheClientAndRemovesTheLibraryCopy)
{
    const QString library = QString::fromLatin1(GetParam().LibraryName);
    fillReference();
    fillClient(client);
    installLibrary(client, library);
    // A copy under the old fixed name, another run's for all this one knows:
    // never touched.
    write(temp + QStringLiteral("/servintf.dll.!!!"), "stale copy");
    startServer();
    writeCorbaSettings(client, GetParam().ServerMode ? QString::fromLatin1(GetParam().ServerMode) : QString(),
                       QStringLiteral("127.0.0.1:%1").arg(corbaPort));
    const QString root = startParent();

    EXPECT_EQ(run(client, {root, QStringLiteral("/UPDATEMODE"), QStringLiteral("/PREFIX:T"), QStringLiteral("/CACHE:c d")}), 0)
        << stdErr.toStdString();

    QMap<QString, QString> expected = tree(reference);
    expected.insert(library, digest(read(QStringLiteral(CORBARUN_SERVINTF)))); // not one of the client's masks
    EXPECT_EQ(tree(client), expected);
    EXPECT_EQ(startedWith(client), QStringList({root, QStringLiteral("/PREFIX:T"), QStringLiteral("/CACHE:c d"),
                                                QStringLiteral("/AFTERUPDATE")}));
    EXPECT_EQ(tempFiles(), QStringList({QStringLiteral("servintf.dll.!!!")}));
    EXPECT_EQ(read(temp + QStringLiteral("/servintf.dll.!!!")), "stale copy");
    EXPECT_EQ(tempFolders(), QStringList());
    const QStringList log = logMessages();
    const QStringList order = {QStringLiteral("Updater is starting.."), QStringLiteral("Update kind: 3"),
                               QStringLiteral("Changed files: 5"), QStringLiteral("Updater finished"),
                               QStringLiteral("Connection closing..."), QStringLiteral("Connection close: ok")};
    qsizetype at = 0;
    for (const QString &line : order) {
        at = log.indexOf(line, at);
        EXPECT_GE(at, 0) << "missing or out of order: " << line.toStdString() << "\n" << log.join('\n').toStdString();
    }
    EXPECT_EQ(log.value(log.size() - 2), QStringLiteral("Connection close: ok"));
    EXPECT_TRUE(log.value(log.size() - 1).startsWith(QStringLiteral("Result: 0 ok: "))) << log.join('\n').toStdString();
}

TEST_F(CorbaRunTest, CorbaAndHttpRunsLeaveTheSameFilesTimesAndModes)
{
    const QString twin = folder(QStringLiteral("twin"));
    installProgram(twin);
    fillReference();
    for (const QString &installed : {client, twin}) {
        fillClient(installed);
        installLibrary(installed, QStringLiteral("servintf.dll"));
        setTime(installed + QStringLiteral("/servintf.dll"), Old);
    }
    ASSERT_EQ(tree(client, true), tree(twin, true));
    startServer();
    writeCorbaSettings(client, QStringLiteral("CORBA"), QStringLiteral("127.0.0.1:%1").arg(corbaPort));
    writeHttpSettings(twin);

    EXPECT_EQ(run(client, {QStringLiteral("/UPDATEMODE"), QStringLiteral("/PREFIX:T")}), 0) << stdErr.toStdString();
    EXPECT_EQ(run(twin, {QStringLiteral("/UPDATEMODE"), QStringLiteral("/PREFIX:T")}), 0) << stdErr.toStdString();

    EXPECT_EQ(tree(client, true), tree(twin, true));
    EXPECT_EQ(tree(client).value(QStringLiteral("Charts.ocx")), tree(reference).value(QStringLiteral("Charts.ocx")));
    EXPECT_EQ(startedWith(client), startedWith(twin));
}

TEST_F(CorbaRunTest, CopyThatCannotBeDeletedStaysAndTheRunStillSucceeds)
{
    fillReference();
    fillClient(client);
    installLibrary(client, QStringLiteral("servintf.dll"));
    startServer();
    writeCorbaSettings(client, QStringLiteral("CORBA"), QStringLiteral("127.0.0.1:%1").arg(corbaPort));

    EXPECT_EQ(run(client, {QStringLiteral("/UPDATEMODE"), QStringLiteral("/PREFIX:T")},
                  {QStringLiteral("UPDATER_FAULTS=delete:servintf.dll.!!!")}),
              0)
        << stdErr.toStdString();

    // The copy under its own name in the run's own folder, with the
    // library's bytes: the one the run used.
    const QStringList files = tempFiles();
    ASSERT_EQ(files.size(), 1) << files.join(' ').toStdString();
    EXPECT_TRUE(files.first().startsWith(QStringLiteral("ClientUpdater-"))) << files.first().toStdString();
    EXPECT_TRUE(files.first().endsWith(QStringLiteral("/servintf.dll.!!!"))) << files.first().toStdString();
    EXPECT_EQ(QFileInfo(temp + QLatin1Char('/') + files.first()).dir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 1);
    EXPECT_EQ(QFile::permissions(QFileInfo(temp + QLatin1Char('/') + files.first()).path()) & 0x0077, 0);
    EXPECT_EQ(digest(read(temp + QLatin1Char('/') + files.first())), digest(read(QStringLiteral(CORBARUN_SERVINTF))));
    EXPECT_EQ(tree(client).value(QStringLiteral("Grid.ocx")), digest("grid 2"));
    EXPECT_EQ(startedWith(client), QStringList({QStringLiteral("/PREFIX:T"), QStringLiteral("/AFTERUPDATE")}));
}

// Without the library, or with nobody at the address, the run cannot connect:
// the message names the cause, nothing changes and the client is not restarted.
TEST_F(CorbaRunTest, RunThatCannotConnectChangesNothing)
{
    struct TCase {
        bool Library;
        QString Cause;
    };
    const int dead = RefusedLoopbackPort();
    ASSERT_GT(dead, 0);
    const QString address = QStringLiteral("127.0.0.1:%1").arg(dead);
    const TCase cases[] = {
        {false, QStringLiteral("Необходимая библиотека \"ServIntf.dll\" не найдена!")},
        {true, address},
    };
    fillClient(client);
    writeCorbaSettings(client, QStringLiteral("CORBA"), address);
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Cause.toStdString());
        if (c.Library)
            installLibrary(client, QStringLiteral("servintf.dll"));
        QFile::remove(logPath);
        const QMap<QString, QString> before = tree(client);

        EXPECT_EQ(run(client, {QStringLiteral("/UPDATEMODE"), QStringLiteral("/PREFIX:T")}), 2) << stdErr.toStdString();

        EXPECT_EQ(tree(client), before);
        // Nobody can fix it unattended: the client is started again.
        EXPECT_EQ(startedWith(client), QStringList({QStringLiteral("/PREFIX:T"), QStringLiteral("/AFTERUPDATE")}));
        QFile::remove(client + QStringLiteral("/started.txt"));
        EXPECT_EQ(tempFiles(), QStringList());
        bool reported = false;
        for (const QString &line : logMessages())
            reported = reported
                || (line.contains(QStringLiteral("Не удалось подключиться к серверу приложения.")) && line.contains(c.Cause));
        EXPECT_TRUE(reported) << logMessages().join('\n').toStdString();
    }
}

// A CORBA request cannot be interrupted: with the server frozen in the middle
// of the download, SIGTERM still ends the updater within 2 s (its watchdog),
// the client is not started, and the next start rolls the run back from the
// crash journal.
TEST_F(CorbaRunTest, SignalDuringACorbaRequestThatNeverReturns)
{
    fillReference();
    QByteArray big(400000, '\0');
    for (int i = 0; i < big.size(); ++i)
        big[i] = char(i * 13 % 251);
    write(reference + QStringLiteral("/Charts.ocx"), big); // several chunks
    fillClient(client);
    installLibrary(client, QStringLiteral("servintf.dll"));
    const QMap<QString, QString> before = tree(client);
    startServer();
    writeCorbaSettings(client, QStringLiteral("CORBA"), QStringLiteral("127.0.0.1:%1").arg(corbaPort));

    QProcess updater;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("UPDATER_UNATTENDED"), QStringLiteral("1"));
    env.insert(QStringLiteral("TMPDIR"), temp);
    updater.setProcessEnvironment(env);
    updater.setWorkingDirectory(client);
    updater.start(client + QStringLiteral("/updater"), {QStringLiteral("/UPDATEMODE"), QStringLiteral("/PREFIX:T")});
    ASSERT_TRUE(updater.waitForStarted());
    QElapsedTimer clock;
    clock.start();
    while (!logMessages().join(QLatin1Char('\n')).contains(QStringLiteral("Копируется файл: ")) && clock.elapsed() < 30000
           && updater.state() == QProcess::Running)
        QThread::msleep(5);
    ASSERT_EQ(updater.state(), QProcess::Running);
    ASSERT_EQ(::kill(pid_t(serverPid()), SIGSTOP), 0);
    struct TThaw {
        pid_t pid;
        ~TThaw() { ::kill(pid, SIGCONT); }
    } thaw{pid_t(serverPid())};
    QThread::msleep(300);

    clock.restart();
    ASSERT_EQ(::kill(pid_t(updater.processId()), SIGTERM), 0);
    const bool ended = updater.waitForFinished(2000);
    EXPECT_TRUE(ended) << "still running 2 s after SIGTERM";
    if (!ended) {
        updater.kill();
        updater.waitForFinished();
    }
    EXPECT_EQ(updater.exitCode(), 128 + SIGTERM);
    // Ended by the watchdog, with the result line all the same.
    EXPECT_EQ(logMessages().value(logMessages().size() - 1), QStringLiteral("Result: 143 signal: copied 0, deleted 0, left 0"))
        << logMessages().join('\n').toStdString();
    EXPECT_EQ(startedWith(client, 300), QStringList({QStringLiteral("<not started>")}));
    ::kill(pid_t(serverPid()), SIGCONT);

    // The next start rolls the interrupted run back before anything else,
    // then updates as any run would ("nobody" sessions run side by side, so
    // the session the ended updater left open is no obstacle).
    EXPECT_EQ(run(client, {QStringLiteral("/UPDATEMODE"), QStringLiteral("/PREFIX:T")}), 0) << stdErr.toStdString();
    const QString log = logMessages().join(QLatin1Char('\n'));
    EXPECT_TRUE(log.contains(QStringLiteral("Interrupted update found: "))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral(" rolled back: "))) << log.toStdString();
    QMap<QString, QString> expected = tree(reference);
    expected.insert(QStringLiteral("servintf.dll"), before.value(QStringLiteral("servintf.dll")));
    EXPECT_EQ(tree(client), expected);
}
