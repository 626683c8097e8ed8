#pragma once
// Debian's tinyproxy in the foreground on a free loopback port, asking for
// basic authentication with the given credentials; stopped with the object.
// (No httplib here: its OpenSSL headers declare a type named UI, which
// clashes with the user-interface seam.)
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

// A loopback port on which nothing listens at the moment of the call.
inline int FreePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? int(probe.serverPort()) : 0;
}

class TTinyProxy {
public:
    static QString Program() { return QStringLiteral("/usr/bin/tinyproxy"); }
    static bool Installed() { return QFile::exists(Program()); }

    bool Start(const QString &user, const QString &password)
    {
        FPort = FreePort();
        const QString conf = FDir.filePath(QStringLiteral("tinyproxy.conf"));
        QFile file(conf);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(QStringLiteral("Port %1\nListen 127.0.0.1\nTimeout 30\nMaxClients 10\nAllow 127.0.0.1\n"
                                  "BasicAuth %2 %3\nLogLevel Info\nLogFile \"%4\"\n")
                       .arg(FPort)
                       .arg(user, password, FDir.filePath(QStringLiteral("tinyproxy.log")))
                       .toUtf8());
        file.close();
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

    ~TTinyProxy()
    {
        if (FProcess.state() == QProcess::NotRunning)
            return;
        FProcess.terminate();
        if (!FProcess.waitForFinished(5000))
            FProcess.kill();
        FProcess.waitForFinished(5000);
    }

    int Port() const { return FPort; }
    QString Output() { return QString::fromUtf8(FProcess.readAll()); }

private:
    QTemporaryDir FDir;
    QProcess FProcess;
    int FPort = 0;
};
