#pragma once
// A real squid on a free loopback port that lets a request through only
// after NTLM authentication, answered by squid's own fake helper
// (ntlm_fake_auth: any NTLM exchange passes), with its access log in a
// folder of its own. For the runs that log on to a proxy with the user's own
// credentials (ProxyAuthentication AUTO).
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <unistd.h>

class TSquidProxy {
public:
    static QString Program() { return QStringLiteral("/usr/sbin/squid"); }
    static QString NtlmHelper() { return QStringLiteral("/usr/lib/squid/ntlm_fake_auth"); }
    static bool Installed() { return QFileInfo(Program()).isExecutable() && QFileInfo(NtlmHelper()).isExecutable(); }

    ~TSquidProxy() { Stop(); }

    // False, with the reason in Error, when squid does not take connections
    // within a generous limit.
    bool Start()
    {
        QTcpServer probe;
        if (!FDir.isValid() || !probe.listen(QHostAddress::LocalHost, 0)) {
            Error = QStringLiteral("no folder or no free port");
            return false;
        }
        FPort = probe.serverPort();
        probe.close();
        // Started as root, squid works as the user "proxy", which must write here.
        QFile::setPermissions(FDir.path(), QFileDevice::Permissions(0x7777));
        QString conf = QStringLiteral("http_port 127.0.0.1:%1\n").arg(FPort);
        conf += QStringLiteral("pid_filename %1\ncache_log %2\naccess_log stdio:%3\ncoredump_dir %4\n")
                    .arg(path("squid.pid"), path("cache.log"), path("access.log"), FDir.path());
        if (::geteuid() == 0)
            conf += QStringLiteral("cache_effective_user proxy\n");
        conf += QStringLiteral("cache deny all\ncache_mem 8 MB\nshutdown_lifetime 0 seconds\n"
                               "auth_param ntlm program %1\nauth_param ntlm children 2\n"
                               "acl authenticated proxy_auth REQUIRED\n"
                               "http_access allow authenticated\nhttp_access deny all\n")
                    .arg(NtlmHelper());
        QFile file(path("squid.conf"));
        if (!file.open(QIODevice::WriteOnly) || file.write(conf.toUtf8()) < 0) {
            Error = QStringLiteral("cannot write squid.conf");
            return false;
        }
        file.close();
        FProcess.setProcessChannelMode(QProcess::MergedChannels);
        FProcess.start(Program(), {QStringLiteral("-f"), path("squid.conf"), QStringLiteral("-N"), QStringLiteral("-d1")});
        for (int waited = 0; waited < 20000; waited += 100) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, quint16(FPort));
            if (socket.waitForConnected(100))
                return true;
            if (FProcess.state() == QProcess::NotRunning)
                break;
            QThread::msleep(100);
        }
        Error = QString::fromLocal8Bit(FProcess.readAll());
        return false;
    }

    void Stop()
    {
        if (FProcess.state() == QProcess::NotRunning)
            return;
        FProcess.terminate();
        if (!FProcess.waitForFinished(10000)) {
            FProcess.kill();
            FProcess.waitForFinished();
        }
    }

    int Port() const { return FPort; }
    // The access log, one request a line: "time elapsed client code/status
    // bytes method URL user hierarchy type".
    QStringList AccessLog() const
    {
        QFile file(FDir.filePath(QStringLiteral("access.log")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QString Error;

private:
    QString path(const char *name) const { return FDir.filePath(QLatin1String(name)); }

    QTemporaryDir FDir{QDir::tempPath() + QStringLiteral("/updater-squid-XXXXXX")};
    QProcess FProcess;
    int FPort = 0;
};
