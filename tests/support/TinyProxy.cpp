/*
 * Runs a tinyproxy child for a test. Start() writes a configuration into the object's temporary
 * folder, launches the program on it and polls the port until a connection succeeds. The
 * destructor ends the process before the folder with its configuration, log and PID file is
 * removed.
 */
#include "support/TinyProxy.h"

#include "support/LoopbackPort.h"

#include <QFile>
#include <QTcpSocket>
#include <QThread>

bool TTinyProxy::Installed()
{
    return QFile::exists(Program());
}

bool TTinyProxy::Start(const QString &user, const QString &password)
{
    FPort = FreeLoopbackPort();
    const QString conf = FDir.filePath(QStringLiteral("tinyproxy.conf"));
    QFile file(conf);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QStringLiteral("Port %1\nListen 127.0.0.1\nTimeout 30\nMaxClients 10\nAllow 127.0.0.1\n"
                              "BasicAuth %2 %3\nLogLevel Info\nLogFile \"%4\"\nPidFile \"%5\"\n")
                   .arg(FPort)
                   .arg(user, password, FDir.filePath(QStringLiteral("tinyproxy.log")),
                        FDir.filePath(QStringLiteral("tinyproxy.pid")))
                   .toUtf8());
    // Closing flushes the text, so the child finds the whole configuration when it starts.
    file.close();
    // Lets Output() return the error stream along with the standard one.
    FProcess.setProcessChannelMode(QProcess::MergedChannels);
    FProcess.start(Program(), {QStringLiteral("-d"), QStringLiteral("-c"), conf});
    if (!FProcess.waitForStarted(10000))
        return false;
    // Ready once it accepts connections.
    for (int attempt = 0; attempt < 200; ++attempt) {
        QTcpSocket probe;
        probe.connectToHost(QStringLiteral("127.0.0.1"), quint16(FPort));
        if (probe.waitForConnected(200))
            return true;
        if (FProcess.state() != QProcess::Running)
            return false;
        QThread::msleep(50);
    }
    return false;
}

TTinyProxy::~TTinyProxy()
{
    if (FProcess.state() == QProcess::NotRunning)
        return;
    // A polite request first, with five seconds to comply, then a kill; the last wait collects the
    // killed process.
    FProcess.terminate();
    if (!FProcess.waitForFinished(5000))
        FProcess.kill();
    FProcess.waitForFinished(5000);
}
