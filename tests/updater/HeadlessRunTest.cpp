// The program binary where nobody can see a window: started with no display
// (as from cron) or a display whose server has gone, it updates unattended
// and starts no client; on a platform the caller chose that shows no window
// it runs unattended and starts the client. Every log line of an unattended
// run also reaches standard error.
#include "support/TestPrint.h"
#include "ProgramFixture.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <csignal>
#include <unistd.h>

namespace {

const QString HeadlessLine =
    QStringLiteral("No display: the updater runs on the offscreen platform, unattended, and does not start the client.");

// A display number no X server here listens on.
QString unusedDisplay()
{
    for (int n = 90 + int(::getpid() % 500);; ++n)
        if (!QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
            return QStringLiteral(":%1").arg(n);
}

// The environment of a cron job: none of the display or platform variables.
QProcessEnvironment withoutDisplay()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "UPDATER_UNATTENDED"})
        env.remove(QString::fromLatin1(name));
    return env;
}

// The lines of standard error that are log lines, without their stamps (Qt
// may add warnings of its own between them).
QStringList logLinesOf(const QString &stdErr)
{
    static const QRegularExpression stamp(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d "));
    QStringList lines;
    for (const QString &line : stdErr.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (stamp.match(line).hasMatch())
            lines << line.mid(20);
    return lines;
}

class HeadlessRunTest : public ProgramFixture {
protected:
    void SetUp() override
    {
        ProgramFixture::SetUp();
        writeClient(reference, QStringLiteral("2"));
        write(reference + QStringLiteral("/Grid.ocx"), "grid 2");
        startServer();
    }
    // The client as installed before the update.
    void resetClient()
    {
        writeClient(client, QStringLiteral("1"));
        write(client + QStringLiteral("/Grid.ocx"), "grid 1");
        QFile::remove(client + QStringLiteral("/started.txt"));
        QFile::remove(logPath);
    }
    int runWith(const QStringList &args, const QProcessEnvironment &env)
    {
        return programrun::RunWithEnvironment(client, args, env, stdErr);
    }
};

TEST_F(HeadlessRunTest, UnattendedWithoutAWindowAndTheClientOnlyWhereSomeoneCanUseIt)
{
    struct Case {
        const char *name;
        QProcessEnvironment env;
        QString firstLine;
        bool clientStarted;
    };
    QProcessEnvironment asked = withoutDisplay();
    asked.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    asked.insert(QStringLiteral("UPDATER_UNATTENDED"), QStringLiteral("1"));
    QProcessEnvironment offscreen = withoutDisplay();
    offscreen.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcessEnvironment minimal = withoutDisplay();
    minimal.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("minimal"));
    const QString display = unusedDisplay();
    QProcessEnvironment stale = withoutDisplay();
    stale.insert(QStringLiteral("DISPLAY"), display);
    const Case cases[] = {
        {"no display", withoutDisplay(), HeadlessLine, false},
        {"stale display", stale,
         QStringLiteral("No display (DISPLAY=%1 cannot be opened): the updater runs on the offscreen platform, "
                        "unattended, and does not start the client.")
             .arg(display),
         false},
        {"unattended asked for", asked, QStringLiteral("Updater is starting.."), true},
        {"offscreen alone", offscreen, QStringLiteral("The platform offscreen shows no window: the updater runs unattended."),
         true},
        {"minimal alone", minimal, QStringLiteral("The platform minimal shows no window: the updater runs unattended."), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        resetClient();

        EXPECT_EQ(runWith({QStringLiteral("/UPDATEMODE"), QStringLiteral("/PREFIX:T")}, c.env), 0) << stdErr.toStdString();
        EXPECT_EQ(read(client + QStringLiteral("/Grid.ocx")), "grid 2");
        EXPECT_TRUE(read(client + QStringLiteral("/MainController.exe")).contains("# client 2"));
        if (c.clientStarted)
            EXPECT_EQ(startedWith(), QStringList({QStringLiteral("/PREFIX:T"), QStringLiteral("/AFTERUPDATE")}));
        else
            EXPECT_EQ(startedWith(1000), QStringList({QStringLiteral("<not started>")}));

        const QStringList log = logMessages();
        ASSERT_FALSE(log.isEmpty());
        EXPECT_EQ(log.first(), c.firstLine);
        EXPECT_EQ(log.contains(QStringLiteral("No display: the client is not started.")), !c.clientStarted);
        EXPECT_EQ(log.last(), QStringLiteral("Result: 0 ok: copied 2, deleted 0, left 0"));
        EXPECT_EQ(logLinesOf(stdErr), log);
    }
}

TEST_F(HeadlessRunTest, BareEnvironmentWritesOnlyLogLinesAndLocksInTheTemporaryFolder)
{
    // As `env -i` or cron: no runtime folder either; or one named that cannot
    // hold ours (here a file, for root too), which counts as none.
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString notAFolder = temp.filePath(QStringLiteral("not-a-folder"));
    write(notAFolder, "a file");
    for (const QString &runtime : {QString(), notAFolder}) {
        SCOPED_TRACE(runtime.toStdString());
        resetClient();
        QProcessEnvironment env = withoutDisplay();
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        if (!runtime.isEmpty())
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("TMPDIR"), temp.path());

        EXPECT_EQ(runWith({QStringLiteral("/UPDATEMODE"), QStringLiteral("/PREFIX:T")}, env), 0) << stdErr.toStdString();
        EXPECT_EQ(read(client + QStringLiteral("/Grid.ocx")), "grid 2");
        EXPECT_EQ(startedWith(1000), QStringList({QStringLiteral("<not started>")}));
        const QStringList lines = stdErr.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        EXPECT_EQ(lines.size(), logLinesOf(stdErr).size()) << stdErr.toStdString();
        EXPECT_EQ(logLinesOf(stdErr), logMessages());
        EXPECT_TRUE(QFileInfo(temp.filePath(QStringLiteral("pelmar-%1").arg(::geteuid()))).isDir());
    }
}

TEST_F(HeadlessRunTest, RunByHandWithoutDisplayEndsAsNobodyToAsk)
{
    resetClient();
    EXPECT_EQ(runWith({QStringLiteral("/PREFIX:T")}, withoutDisplay()), 2) << stdErr.toStdString();
    EXPECT_TRUE(logMessages().contains(
        QStringLiteral("The main form is needed, but nobody can be asked: the updater ends.")));
    EXPECT_EQ(read(client + QStringLiteral("/Grid.ocx")), "grid 1");
    EXPECT_FALSE(QFile::exists(client + QStringLiteral("/started.txt")));
}

TEST_F(HeadlessRunTest, ReaderOfStandardErrorGoneDoesNotEndTheRun)
{
    resetClient();
    // The client of the reference copy records the signals it starts with ignored.
    write(reference + QStringLiteral("/MainController.exe"),
          "#!/bin/sh\n# client 2\nd=\"$(dirname \"$0\")\"\n"
          "grep '^SigIgn:' /proc/$$/status > \"$d/../.sigign.$$\" && mv \"$d/../.sigign.$$\" \"$d/started.txt\"\n");
    programrun::MakeExecutable(reference + QStringLiteral("/MainController.exe"));

    QProcess p;
    QProcessEnvironment env = withoutDisplay();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(client);
    p.setChildProcessModifier([] {
        // As `updater ... 2>&1 | head -1` once head has gone: standard error is
        // a pipe nobody reads, and SIGPIPE has its default action (this
        // process ignores it, Qt's sockets do, and that would be inherited).
        int fds[2];
        if (::pipe(fds) == 0) {
            ::dup2(fds[1], STDERR_FILENO);
            ::close(fds[0]);
            ::close(fds[1]);
        }
        ::signal(SIGPIPE, SIG_DFL);
    });
    p.start(client + QStringLiteral("/updater"), {QStringLiteral("/UPDATEMODE"), QStringLiteral("/PREFIX:T")});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << "ended by signal " << p.exitCode();
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_EQ(read(client + QStringLiteral("/Grid.ocx")), "grid 2");
    EXPECT_TRUE(logMessages().contains(QStringLiteral("Updater finished")));

    const QStringList started = startedWith();
    ASSERT_EQ(started.size(), 1) << started.join(QLatin1Char('|')).toStdString();
    bool ok = false;
    const qulonglong ignored = started.first().section(QLatin1Char('\t'), 1).trimmed().toULongLong(&ok, 16);
    ASSERT_TRUE(ok) << started.first().toStdString();
    EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << "the client starts with SIGPIPE ignored";
}

} // namespace

TEST_F(HeadlessRunTest, OffscreenAskedForWithoutUnattendedNeverWaitsForABox)
{
    // Once it waited for ever on an invisible box about the unreachable server.
    resetClient();
    writeSettings(QStringLiteral("http://127.0.0.1:1/"));
    QProcessEnvironment env = withoutDisplay();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    EXPECT_EQ(runWith({QStringLiteral("/UPDATEMODE"), QStringLiteral("/PREFIX:T")}, env), 2) << stdErr.toStdString();
    const QStringList log = logMessages();
    ASSERT_FALSE(log.isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("The main form is needed, but nobody can be asked: the updater ends.")))
        << log.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(log.last(), QStringLiteral("Result: 2 attention: copied 0, deleted 0, left 0"));
}
