#pragma once
// Runs the real program binary in client folders of its own against the
// reference server, which serves one reference copy over HTTP and CORBA from
// a process of its own (one ORB per process: the program has the other). A
// fake client records how it was started. Each program run gets a temporary
// folder of its own, where the copy of the server interface library goes.
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include "support/ProgramRun.h"

class CorbaRunFixture : public ::testing::Test {
public:
    void SetUp() override
    {
        ASSERT_TRUE(FRoot.isValid());
        client = FRoot.filePath(QStringLiteral("client"));
        reference = FRoot.filePath(QStringLiteral("reference"));
        temp = FRoot.filePath(QStringLiteral("temp"));
        for (const QString &dir : {client, reference, temp})
            QDir().mkpath(dir);
        installProgram(client);
        logPath = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/ClientUpdater/ClientLog/TarvoBoot_T.log");
        QFile::remove(logPath);
    }
    void TearDown() override { stopServer(); }

    QString folder(const QString &name) const { return FRoot.filePath(name); }

    // The program and version 1 of the fake client.
    static void installProgram(const QString &folder)
    {
        programrun::InstallProgram(folder, QStringLiteral(CORBARUN_UPDATER));
    }

    static void installLibrary(const QString &folder, const QString &name)
    {
        ASSERT_TRUE(QFile::copy(QStringLiteral(CORBARUN_SERVINTF), folder + QLatin1Char('/') + name));
    }

    static void writeClient(const QString &folder, const QString &version) { programrun::WriteFakeClient(folder, version); }
    static void write(const QString &path, const QByteArray &data, const QDateTime &time = {})
    {
        programrun::Write(path, data, time);
    }
    static QByteArray read(const QString &path) { return programrun::Read(path); }
    static void setTime(const QString &path, const QDateTime &time) { programrun::SetTime(path, time); }

    static QString digest(const QByteArray &data)
    {
        return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
    }

    // The reference server on both front ends; it ends with its input, so it
    // never outlives this process. extraArgs are more of its switches.
    void startServer(const QStringList &extraArgs = {})
    {
        FServer.start(QStringLiteral(CORBARUN_REFSERVER),
                      QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--corba-port"),
                                  QStringLiteral("0"), QStringLiteral("--root"), reference,
                                  QStringLiteral("--watch-stdin")}
                          + extraArgs);
        ASSERT_TRUE(FServer.waitForStarted());
        int *ports[] = {&httpPort, &corbaPort};
        for (int *port : ports) {
            while (!FServer.canReadLine() && FServer.waitForReadyRead(30000)) {
            }
            *port = FServer.readLine().trimmed().toInt();
            ASSERT_GT(*port, 0) << FServer.readAllStandardError().toStdString();
        }
    }

    void stopServer()
    {
        if (FServer.state() == QProcess::NotRunning)
            return;
        FServer.closeWriteChannel();
        if (!FServer.waitForFinished(30000)) {
            ADD_FAILURE() << "the reference server did not end";
            FServer.kill();
            FServer.waitForFinished();
        }
        EXPECT_EQ(FServer.exitCode(), 0) << FServer.readAllStandardError().toStdString();
    }

    // Settings of a CORBA connection; a null mode leaves the key out.
    static void writeCorbaSettings(const QString &folder, const QString &serverMode, const QString &server)
    {
        const QString mode = serverMode.isNull() ? QString() : QStringLiteral("ServerMode=") + serverMode + QStringLiteral("\r\n");
        write(folder + QStringLiteral("/Tarvo2Clnt.ini"),
              (QStringLiteral("[SERVER]\r\n") + mode + QStringLiteral("[CORBA]\r\nServer=") + server + QStringLiteral("\r\n"))
                  .toUtf8());
    }

    void writeHttpSettings(const QString &folder) const
    {
        write(folder + QStringLiteral("/Tarvo2Clnt.ini"),
              QStringLiteral("[SERVER]\r\nServerMode=HTTP\r\n[HTTP]\r\nURL=http://127.0.0.1:%1/\r\n").arg(httpPort).toUtf8());
    }

    // Runs the program in folder; returns its exit code. Unattended and
    // headless, with a temporary folder of its own.
    int run(const QString &folder, const QStringList &args, const QStringList &extraEnv = {}, int timeoutMs = 60000)
    {
        return programrun::Run(folder, args, QStringList(extraEnv) << QStringLiteral("TMPDIR=") + temp, stdErr, timeoutMs);
    }
    static QStringList startedWith(const QString &folder, int waitMs = 5000)
    {
        return programrun::StartedWith(folder, waitMs);
    }
    QStringList logMessages() const { return programrun::LogMessages(logPath); }

    // The reference server's process, to freeze it (SIGSTOP) in a test.
    qint64 serverPid() const { return FServer.processId(); }

    QString client, reference, temp, logPath, stdErr;
    int httpPort = 0, corbaPort = 0;

private:
    QTemporaryDir FRoot{QDir::tempPath() + QStringLiteral("/updater-corbarun-XXXXXX")};
    QProcess FServer;
};
