// The client started by a run with a display (an Xvfb of the test's own):
// it holds none of the updater's descriptors and none of the variables the
// updater set for itself, so `updater ... 2>&1 | cat` ends with the updater.
#include "support/TestPrint.h"
#include "ProgramFixture.h"

#include "platform/DisplaySession.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QStandardPaths>

#include <csignal>
#include <unistd.h>

namespace {

// An X server on a display number of this test's own, for the test's life.
class TXvfb {
public:
    TXvfb()
    {
        const QString binary = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (binary.isEmpty())
            return;
        for (int n = 600 + int(::getpid() % 300); n < 1200; ++n) {
            if (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n))
                || QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
                continue;
            FProcess.start(binary, {QStringLiteral(":%1").arg(n), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                    QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("800x600x24")});
            if (!FProcess.waitForStarted(5000))
                return;
            // Ready once it lets a client in (or ended when the number was
            // taken after all).
            QElapsedTimer waited;
            waited.start();
            const QString display = QStringLiteral(":%1").arg(n);
            while (FProcess.state() == QProcess::Running && waited.elapsed() < 10000 && !opens(display))
                QThread::msleep(20);
            if (FProcess.state() == QProcess::Running && opens(display)) {
                FDisplay = display;
                return;
            }
            FProcess.kill();
            FProcess.waitForFinished();
        }
    }
    ~TXvfb()
    {
        if (FProcess.state() == QProcess::NotRunning)
            return;
        FProcess.terminate();
        if (!FProcess.waitForFinished(5000)) {
            FProcess.kill();
            FProcess.waitForFinished();
        }
    }
    QString Display() const { return FDisplay; }

private:
    // Whether the updater's own probe opens the display.
    static bool opens(const QString &display)
    {
        const QByteArray saved = qgetenv("DISPLAY");
        const bool wasSet = qEnvironmentVariableIsSet("DISPLAY");
        qputenv("DISPLAY", display.toUtf8());
        const bool usable = platform::ProbeDisplay().Usable;
        if (wasSet)
            qputenv("DISPLAY", saved);
        else
            qunsetenv("DISPLAY");
        return usable;
    }

    QProcess FProcess;
    QString FDisplay;
};

class DisplayClientTest : public ProgramFixture {};

} // namespace

TEST_F(DisplayClientTest, ClientHoldsNothingOfTheUpdaterAndTheCallerIsNotHeld)
{
    TXvfb xvfb;
    // The new client writes its id and stays, as a client does, far longer
    // than the test waits for the pipeline; its descriptors and variables
    // are read from outside.
    write(reference + QStringLiteral("/MainController.exe"),
          "#!/bin/sh\n# client 2\ndir=\"$(dirname \"$0\")\"\necho $$ > \"$dir/pid.tmp\"\nmv \"$dir/pid.tmp\" \"$dir/pid.txt\"\n"
          "exec sleep 120\n");
    programrun::MakeExecutable(reference + QStringLiteral("/MainController.exe"));
    write(reference + QStringLiteral("/Grid.ocx"), "grid 2");
    startServer();

    struct Case {
        const char *name;
        QString display;
        QString platform; // the caller's, handed on; UPDATER_UNATTENDED never is
    };
    const Case cases[] = {{"display", xvfb.Display(), QString()},
                          {"offscreen asked for", QString(), QStringLiteral("offscreen")}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.platform.isEmpty() && c.display.isEmpty()) {
            std::printf("no Xvfb to start here: the case with a display is skipped\n");
            continue;
        }
        writeClient(client, QStringLiteral("1"));
        QFile::remove(client + QStringLiteral("/pid.txt"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"QT_QPA_PLATFORM", "UPDATER_UNATTENDED", "WAYLAND_DISPLAY", "DISPLAY"})
            env.remove(QString::fromLatin1(name));
        if (!c.display.isEmpty())
            env.insert(QStringLiteral("DISPLAY"), c.display);
        if (!c.platform.isEmpty())
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), c.platform);
        QProcess pipeline;
        pipeline.setProcessEnvironment(env);
        pipeline.setWorkingDirectory(client);
        pipeline.start(QStringLiteral("/bin/sh"),
                       {QStringLiteral("-c"), QStringLiteral("./updater /UPDATEMODE /PREFIX:T 2>&1 | cat >/dev/null")});
        const bool ended = pipeline.waitForFinished(30000);
        EXPECT_TRUE(ended) << "the pipeline waits for the client";

        const QString pidPath = client + QStringLiteral("/pid.txt");
        QElapsedTimer waited;
        waited.start();
        while (!QFile::exists(pidPath) && waited.elapsed() < 10000)
            QThread::msleep(20);
        const qint64 clientPid = QString::fromUtf8(read(pidPath)).trimmed().toLongLong();
        ASSERT_GT(clientPid, 0) << "the client was not started";
        const QString proc = QStringLiteral("/proc/%1").arg(clientPid);
        // Until the shell has become the sleep it still holds its script.
        while (!QFile::symLinkTarget(proc + QStringLiteral("/exe")).endsWith(QStringLiteral("/sleep")) && waited.elapsed() < 10000)
            QThread::msleep(20);
        QStringList targets;
        for (const QString &fd :
             QDir(proc + QStringLiteral("/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
            targets << QFile::symLinkTarget(proc + QStringLiteral("/fd/") + fd);
        const QList<QByteArray> variables = read(proc + QStringLiteral("/environ")).split('\0');
        // Ended (by the id it wrote) before any assertion can leave it behind.
        ::kill(pid_t(clientPid), SIGKILL);
        if (!ended) {
            pipeline.kill();
            pipeline.waitForFinished();
        }

        EXPECT_EQ(read(client + QStringLiteral("/Grid.ocx")), "grid 2");
        EXPECT_EQ(targets, QStringList({QStringLiteral("/dev/null"), QStringLiteral("/dev/null"), QStringLiteral("/dev/null")}))
            << targets.join(QLatin1Char(' ')).toStdString();
        if (!c.display.isEmpty()) {
            EXPECT_TRUE(variables.contains("DISPLAY=" + c.display.toUtf8()));
        }
        EXPECT_EQ(variables.contains("QT_QPA_PLATFORM=" + c.platform.toUtf8()), !c.platform.isEmpty());
        for (const QByteArray &entry : variables)
            EXPECT_FALSE(entry.startsWith("UPDATER_UNATTENDED=")) << entry.toStdString();
    }
}
