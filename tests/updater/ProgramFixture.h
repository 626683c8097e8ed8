/*
 * Gives each test temporary client, reference and share folders, and wraps the programrun helpers
 * so that they work on them. SetUp installs the updater; a test then fills the folders, calls
 * startServer or writeSettings to create the client's settings file, and calls run. Only after
 * that do stdErr, logMessages and startedWith describe the run.
 */
#pragma once
// Runs the real program binary in a client folder of its own, against a
// reference server in this process, with a fake client that records how it
// was started.
#include "tools/refserver/RefHttpServer.h"
#include "tools/refserver/RefProtocol.h"
#include "support/ProgramRun.h"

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
        programrun::InstallProgram(client, QStringLiteral(UPDATER_BUILD_DIR "/updater/updater"));
        // The _T belongs to runs with /PREFIX:T; others write to a different log.
        logPath = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/ClientUpdater/ClientLog/TarvoBoot_T.log");
        // The log lies outside the temporary folder, so lines of an earlier test would otherwise
        // remain.
        QFile::remove(logPath);
    }

    static void writeClient(const QString &folder, const QString &version) { programrun::WriteFakeClient(folder, version); }
    static void write(const QString &path, const QByteArray &data) { programrun::Write(path, data); }
    static QByteArray read(const QString &path) { return programrun::Read(path); }

    void startServer()
    {
        FProtocol = std::make_unique<refserver::TRefProtocol>();
        FProtocol->SetRootFolder(reference);
        // The server keeps using the protocol object, so that one is created first.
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
        // Also fills stdErr for the test's checks.
        return programrun::Run(client, args, extraEnv, stdErr, timeoutMs);
    }
    QStringList startedWith(int waitMs = 5000) const { return programrun::StartedWith(client, waitMs); }
    QStringList logMessages() const { return programrun::LogMessages(logPath); }

    QString client, reference, share, logPath, stdErr;

private:
    // Members are destroyed in reverse order: the server, then its protocol, and last the folder
    // they serve.
    QTemporaryDir FRoot{QDir::tempPath() + QStringLiteral("/updater-run-XXXXXX")};
    std::unique_ptr<refserver::TRefProtocol> FProtocol;
    std::unique_ptr<refserver::TRefHttpServer> FHttp;
};
