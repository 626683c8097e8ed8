// The client started by a run with a display (an Xvfb of the test's own):
// it holds none of the updater's descriptors and none of the variables the
// updater set for itself, so `updater ... 2>&1 | cat` ends with the updater.
#include "support/TestPrint.h"
#include "ProgramFixture.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QStandardPaths>

#include <csignal>
#include <unistd.h>

namespace {

// An X server of this test's own, for the test's life. It picks a free
// display number itself and writes it once it accepts clients.
class TXvfb {
public:
    TXvfb()
    {
        const QString binary = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (binary.isEmpty())
            return;
        // It resets when its last client goes, as a bare X server does: the
        // updater's probe of the display must not be that client.
        FProcess.start(binary, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                QStringLiteral("800x600x24")});
        if (!FProcess.waitForStarted(5000))
            return;
        QElapsedTimer waited;
        waited.start();
        while (!FProcess.canReadLine() && FProcess.state() == QProcess::Running && waited.elapsed() < 10000)
            FProcess.waitForReadyRead(100);
        bool ok = false;
        const int number = FProcess.readLine().trimmed().toInt(&ok);
        if (ok)
            FDisplay = QStringLiteral(":%1").arg(number);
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
                       {QStringLiteral("-c"), QStringLiteral("{ ./updater /UPDATEMODE /PREFIX:T 2>&1; echo \"exit $?\"; } | cat >../pipeline.txt")});
        const bool ended = pipeline.waitForFinished(30000);
        EXPECT_TRUE(ended) << "the pipeline waits for the client";

        const QString pidPath = client + QStringLiteral("/pid.txt");
        QElapsedTimer waited;
        waited.start();
        while (!QFile::exists(pidPath) && waited.elapsed() < 10000)
            QThread::msleep(20);
        const qint64 clientPid = QString::fromUtf8(read(pidPath)).trimmed().toLongLong();
        ASSERT_GT(clientPid, 0) << "the client was not started\n" << logMessages().join(QLatin1Char('\n')).toStdString()
                                << "\n" << read(client + QStringLiteral("/../pipeline.txt")).toStdString();
        const QString proc = QStringLiteral("/proc/%1").arg(clientPid);
        // Until the shell has become the sleep it still holds its script, and
        // until the sleep sleeps it may still be reading its own files.
        auto asleep = [&] {
            const QByteArray stat = read(proc + QStringLiteral("/stat"));
            const qsizetype close = stat.lastIndexOf(')');
            return QFile::symLinkTarget(proc + QStringLiteral("/exe")).endsWith(QStringLiteral("/sleep")) && close > 0
                   && stat.mid(close + 2, 1) == "S";
        };
        while (!asleep() && waited.elapsed() < 10000)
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
