#pragma once
// Runs the real program binary in a client folder of its own, against a
// reference server in this process, with a fake client that records how it
// was started.
#include "tools/refserver/RefHttpServer.h"
#include "tools/refserver/RefProtocol.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

class ProgramFixture : public ::testing::Test {
public:
    void SetUp() override
    {
        ASSERT_TRUE(FRoot.isValid());
        client = FRoot.filePath(QStringLiteral("client"));
        reference = FRoot.filePath(QStringLiteral("reference"));
        share = FRoot.filePath(QStringLiteral("share"));
        for (const QString &dir : {client, reference, share})
            QDir().mkpath(dir);
        ASSERT_TRUE(QFile::copy(QStringLiteral(UPDATER_BUILD_DIR "/updater/updater"), client + QStringLiteral("/updater")));
        QFile::setPermissions(client + QStringLiteral("/updater"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        writeClient(client, QStringLiteral("1"));
        logPath = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/ClientUpdater/ClientLog/TarvoBoot_T.log");
        QFile::remove(logPath);
    }

    // The fake client: appends each argument on a line of its own.
    static void writeClient(const QString &folder, const QString &version)
    {
        write(folder + QStringLiteral("/MainController.exe"),
              QStringLiteral("#!/bin/sh\n# client %1\nfor a in \"$@\"; do echo \"$a\"; done >> \"$(dirname \"$0\")/started.txt\"\n")
                  .arg(version)
                  .toUtf8());
        QFile::setPermissions(folder + QStringLiteral("/MainController.exe"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    static void write(const QString &path, const QByteArray &data)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(data);
    }

    static QByteArray read(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    void startServer()
    {
        FProtocol = std::make_unique<refserver::TRefProtocol>();
        FProtocol->SetRootFolder(reference);
        FHttp = std::make_unique<refserver::TRefHttpServer>(*FProtocol);
        const int port = FHttp->Start();
        writeSettings(QStringLiteral("http://127.0.0.1:%1/").arg(port));
    }

    void writeSettings(const QString &url)
    {
        write(client + QStringLiteral("/Tarvo2Clnt.ini"),
              QStringLiteral("[SERVER]\r\nServerMode=HTTP\r\n[HTTP]\r\nURL=%1\r\n").arg(url).toUtf8());
    }

    // Runs the program; returns its exit code. Unattended and headless.
    int run(const QStringList &args, const QStringList &extraEnv = {}, int timeoutMs = 60000)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("UPDATER_UNATTENDED"), QStringLiteral("1"));
        for (const QString &kv : extraEnv)
            env.insert(kv.section(QLatin1Char('='), 0, 0), kv.section(QLatin1Char('='), 1));
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(client);
        p.start(client + QStringLiteral("/updater"), args);
        if (!p.waitForFinished(timeoutMs)) {
            p.kill();
            p.waitForFinished();
            ADD_FAILURE() << "the updater did not end";
            return -1;
        }
        stdErr = QString::fromLocal8Bit(p.readAllStandardError());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    }

    // The fake client's recorded arguments, once it has been started.
    QStringList startedWith(int waitMs = 5000)
    {
        const QString path = client + QStringLiteral("/started.txt");
        for (int waited = 0; !QFile::exists(path) && waited < waitMs; waited += 50)
            QThread::msleep(50);
        QThread::msleep(100); // the script may still be writing
        if (!QFile::exists(path))
            return {QStringLiteral("<not started>")};
        return QString::fromUtf8(read(path)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // The log's messages without their time stamps.
    QStringList logMessages() const
    {
        QStringList result;
        if (!QFile::exists(logPath))
            return result;
        for (const QString &line : QString::fromUtf8(read(logPath)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
            result << line.mid(20);
        return result;
    }

    QString client, reference, share, logPath, stdErr;

private:
    QTemporaryDir FRoot{QDir::tempPath() + QStringLiteral("/updater-run-XXXXXX")};
    std::unique_ptr<refserver::TRefProtocol> FProtocol;
    std::unique_ptr<refserver::TRefHttpServer> FHttp;
};
