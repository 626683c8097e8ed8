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
        QDir().mkpath(folder);
        ASSERT_TRUE(QFile::copy(QStringLiteral(CORBARUN_UPDATER), folder + QStringLiteral("/updater")));
        QFile::setPermissions(folder + QStringLiteral("/updater"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        writeClient(folder, QStringLiteral("1"));
    }

    static void installLibrary(const QString &folder, const QString &name)
    {
        ASSERT_TRUE(QFile::copy(QStringLiteral(CORBARUN_SERVINTF), folder + QLatin1Char('/') + name));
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

    // Writes a file; with a time, that becomes its last-write time.
    static void write(const QString &path, const QByteArray &data, const QDateTime &time = {})
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(data);
        f.close();
        if (time.isValid())
            setTime(path, time);
    }

    static void setTime(const QString &path, const QDateTime &time)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(time, QFileDevice::FileModificationTime));
    }

    static QByteArray read(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    static QString digest(const QByteArray &data)
    {
        return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
    }

    // The reference server on both front ends; it ends with its input, so it
    // never outlives this process.
    void startServer()
    {
        FServer.start(QStringLiteral(CORBARUN_REFSERVER),
                      {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--corba-port"), QStringLiteral("0"),
                       QStringLiteral("--root"), reference, QStringLiteral("--watch-stdin")});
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

    // Runs the program in folder; returns its exit code. Unattended and headless.
    int run(const QString &folder, const QStringList &args, const QStringList &extraEnv = {}, int timeoutMs = 60000)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("UPDATER_UNATTENDED"), QStringLiteral("1"));
        env.insert(QStringLiteral("TMPDIR"), temp);
        for (const QString &kv : extraEnv)
            env.insert(kv.section(QLatin1Char('='), 0, 0), kv.section(QLatin1Char('='), 1));
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(folder);
        p.start(folder + QStringLiteral("/updater"), args);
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
    static QStringList startedWith(const QString &folder, int waitMs = 5000)
    {
        const QString path = folder + QStringLiteral("/started.txt");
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

    QString client, reference, temp, logPath, stdErr;
    int httpPort = 0, corbaPort = 0;

private:
    QTemporaryDir FRoot{QDir::tempPath() + QStringLiteral("/updater-corbarun-XXXXXX")};
    QProcess FServer;
};
