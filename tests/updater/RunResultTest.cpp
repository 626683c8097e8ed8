// The result line after every kind of end of the program binary: the last
// line of the log, the same in the folder's status file, which --status
// prints.
#include "support/TestPrint.h"
#include "ProgramFixture.h"

#include "platform/FolderLock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>

namespace {

class RunResultTest : public ProgramFixture {
protected:
    void SetUp() override
    {
        ProgramFixture::SetUp();
        writeClient(reference, QStringLiteral("2"));
        // Against the client made below, a full update copies two files, MainController.exe and
        // Grid.ocx, and deletes Retired.ocx, which the reference lacks.
        write(reference + QStringLiteral("/Grid.ocx"), "grid 2");
        resetClient();
    }
    // Puts the installed client back to version 1, as each case of the table may have updated it.
    // Without the settings and the log of the case before, a case neither finds an old server
    // address nor passes on an old result line.
    void resetClient()
    {
        writeClient(client, QStringLiteral("1"));
        write(client + QStringLiteral("/Grid.ocx"), "grid 1");
        write(client + QStringLiteral("/Retired.ocx"), "old");
        QFile::remove(client + QStringLiteral("/Tarvo2Clnt.ini"));
        QFile::remove(logPath);
    }
    // Asks a new process, so the answer comes from what the finished run left on disk. The checks
    // are EXPECT because ASSERT cannot be used in a function that returns a value.
    QString status()
    {
        QProcess p;
        p.start(client + QStringLiteral("/updater"), {QStringLiteral("--status")});
        EXPECT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return QString::fromUtf8(p.readAllStandardOutput());
    }
};

} // namespace

TEST_F(RunResultTest, EveryEndHasItsLineAndStatus)
{
    struct Case {
        const char *name;
        std::function<void(RunResultTest &)> arrange;
        QStringList args;
        QStringList env;
        int code;
        QString result;
    };
    const QStringList automatic = {QStringLiteral("/UPDATEMODE"), QStringLiteral("/PREFIX:T")};
    // The counts follow how far the run got. A retired file that cannot be deleted still counts as
    // deleted, is also counted as left, and the code stays 0. A failed write is rolled back, so
    // all counts return to 0 with code 3. The start-up error arranges nothing: the settings file
    // is gone after the reset.
    const Case cases[] = {
        {"updated", [](RunResultTest &t) { t.startServer(); }, automatic, {}, 0,
         QStringLiteral("Result: 0 ok: copied 2, deleted 1, left 0")},
        {"an old file left", [](RunResultTest &t) { t.startServer(); }, automatic,
         {QStringLiteral("UPDATER_FAULTS=delete:Retired.ocx")}, 0, QStringLiteral("Result: 0 ok: copied 2, deleted 1, left 1")},
        {"failed and rolled back", [](RunResultTest &t) { t.startServer(); }, automatic,
         {QStringLiteral("UPDATER_FAULTS=write:Grid.ocx")}, 3, QStringLiteral("Result: 3 failed: copied 0, deleted 0, left 0")},
        {"server unreachable", [](RunResultTest &t) { t.writeSettings(QStringLiteral("http://127.0.0.1:1/")); }, automatic, {},
         2, QStringLiteral("Result: 2 attention: copied 0, deleted 0, left 0")},
        {"start-up error", [](RunResultTest &) {}, automatic, {}, 1,
         QStringLiteral("Result: 1 error: copied 0, deleted 0, left 0")},
        {"client not started", [](RunResultTest &t) {
             // Replaced, the client keeps the installed file's mode: not executable.
             QFile::setPermissions(t.client + QStringLiteral("/MainController.exe"), QFile::ReadOwner | QFile::WriteOwner);
             // The update itself succeeds with its full counts; only the start of the client
             // fails, which gives code 4 and not 3.
             t.startServer();
         },
         automatic, {}, 4, QStringLiteral("Result: 4 no-client: copied 2, deleted 1, left 0")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Must come before arrange, which writes new settings and may change the mode of the
        // client's file; a later reset would undo that.
        resetClient();
        c.arrange(*this);

        EXPECT_EQ(run(c.args, c.env), c.code) << stdErr.toStdString();

        const QStringList log = logMessages();
        ASSERT_FALSE(log.isEmpty());
        EXPECT_EQ(log.last(), c.result) << log.join(QLatin1Char('\n')).toStdString();
        const QString shown = status();
        // The status line has more text in front of the result, so only its end is compared; the
        // space makes sure the result begins there as a whole.
        EXPECT_TRUE(shown.endsWith(QLatin1Char(' ') + c.result + QLatin1Char('\n'))) << shown.toStdString();
    }
}

TEST_F(RunResultTest, BusyFolderNamesTheHolderAndEndsWithItsCode)
{
    startServer();
    // This process holds the folder as another updater would.
    const std::unique_ptr<platform::TFolderLock> held = platform::TFolderLock::Acquire(client);
    // The lock lasts as long as held does, to the end of the test, so the folder is busy for the
    // whole run.
    ASSERT_EQ(held->State(), platform::TFolderLock::TState::Held);

    EXPECT_EQ(run({QStringLiteral("/UPDATEMODE"), QStringLiteral("/PREFIX:T")}), 75) << stdErr.toStdString();

    // The whole log is compared: besides naming the holder, here the test's own process, the run
    // may log nothing but its result.
    EXPECT_EQ(logMessages(),
              QStringList({QStringLiteral("The program folder %1/ is held by another updater (process %2): the updater ends.")
                               .arg(client)
                               .arg(QCoreApplication::applicationPid()),
                           QStringLiteral("Result: 75 busy: copied 0, deleted 0, left 0")}));
    EXPECT_EQ(read(client + QStringLiteral("/Grid.ocx")), "grid 1");
    EXPECT_EQ(startedWith(300), QStringList({QStringLiteral("<not started>")}));
}

TEST_F(RunResultTest, PrefixTooLongForAFileNameIsRefusedAtStart)
{
    startServer();
    // Far above the 255 bytes that common Linux file systems allow for a file name.
    const QString prefix(5000, QLatin1Char('p'));
    EXPECT_EQ(run({QStringLiteral("/UPDATEMODE"), QStringLiteral("/PREFIX:") + prefix}), 1);
    EXPECT_TRUE(stdErr.contains(QStringLiteral("ENError: Значение /PREFIX не может быть частью имени файла журнала")))
        << stdErr.left(2000).toStdString();
    // Said in the log of no prefix; nothing updated.
    const QStringList log =
        programrun::LogMessages(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/ClientUpdater/ClientLog/TarvoBoot.log"));
    ASSERT_FALSE(log.isEmpty());
    EXPECT_EQ(log.last(), QStringLiteral("Result: 1 error: copied 0, deleted 0, left 0"));
    // The old content shows that the refusal came before any file was replaced.
    EXPECT_EQ(read(client + QStringLiteral("/Grid.ocx")), "grid 1");
}

TEST_F(RunResultTest, StatusBeforeAnyRunSaysSoWithCodeOne)
{
    QProcess p;
    // Started directly, since status() expects code 0 and a result to print.
    p.start(client + QStringLiteral("/updater"), {QStringLiteral("--status")});
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 1);
    // Standard output stays empty, so a caller that reads it cannot take the notice for a result
    // line.
    EXPECT_EQ(p.readAllStandardOutput(), QByteArray());
    EXPECT_TRUE(p.readAllStandardError().startsWith("updater: no run has ended for this program folder yet ("));
}
