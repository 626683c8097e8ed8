#pragma once
// The real updater binary in a client folder of its own, against a reference
// server in this process: user folders of its own (data, config, runtime,
// registry), unattended and headless, a fake client that records how it was
// started, and ways to run the updater to its end or kill it on the way.
// Shared by the crash trials and the fault matrix.
#include "support/LogLines.h"
#include "support/LoopbackPort.h"
#include "support/ProgramRun.h"
#include "tools/refserver/RefHttpServer.h"
#include "tools/refserver/RefProtocol.h"
#include "tools/refserver/RefUpdateHandlers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>

namespace clientrun {

using TTree = QMap<QString, QString>; // relative name -> MD5 of the content

inline bool WriteFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(data) == data.size();
}

inline QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Every file below folder with the digest of its content, except the
// updater itself, its settings and the fake client's record.
inline TTree Digests(const QString &folder)
{
    return programrun::Digests(folder);
}

// The fake client of the program runs, which records how it was started.
inline QByteArray ClientScript(const QString &version)
{
    return programrun::FakeClientScript(version);
}

// The reference server: protocol, update service and HTTP front end.
struct TReferenceServer {
    explicit TReferenceServer(const QString &root)
    {
        protocol.SetRootFolder(root);
        service = refserver::RegisterUpdateHandlers(protocol);
        http.Start();
    }
    refserver::TRefProtocol protocol;
    std::shared_ptr<refserver::TRefUpdateService> service;
    refserver::TRefHttpServer http{protocol};
};

class TClientFolder {
public:
    TClientFolder()
    {
        EXPECT_TRUE(FRoot.isValid());
        Client = FRoot.filePath(QStringLiteral("client"));
        Reference = FRoot.filePath(QStringLiteral("reference"));
        Share = FRoot.filePath(QStringLiteral("share"));
        Home = FRoot.filePath(QStringLiteral("home"));
        for (const QString &dir : {Client, Reference, Share})
            QDir().mkpath(dir);
        for (const char *dir : {"data", "config", "runtime", "registry"})
            QDir().mkpath(Home + QLatin1Char('/') + QLatin1String(dir));
        QFile::setPermissions(Home + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        InstallUpdater();
    }

    void InstallUpdater() const
    {
        const QString target = Client + QStringLiteral("/updater");
        QFile::remove(target);
        EXPECT_TRUE(QFile::copy(QStringLiteral(UPDATER_BUILD_DIR "/updater/updater"), target));
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void WriteSettings(const QString &url) const
    {
        WriteFile(Client + QStringLiteral("/Tarvo2Clnt.ini"),
                  QStringLiteral("[SERVER]\r\nServerMode=HTTP\r\n[HTTP]\r\nURL=%1\r\n").arg(url).toUtf8());
    }

    // Empties the client folder but for the updater and its settings.
    void ClearClient() const
    {
        QDirIterator it(Client, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString rel = QDir(Client).relativeFilePath(path);
            if (rel != QLatin1String("updater") && rel != QLatin1String("Tarvo2Clnt.ini")) {
                QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
                QFile::remove(path);
            }
        }
    }

    // Starts the updater with the arguments.
    void Start(QProcess &p, const QStringList &args, const QStringList &extraEnv = {}) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("UPDATER_UNATTENDED"), QStringLiteral("1"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), Home + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), Home + QStringLiteral("/cache"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), Home + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Home + QStringLiteral("/runtime"));
        env.insert(QStringLiteral("PELMAR_REGISTRY_DIR"), Home + QStringLiteral("/registry"));
        // UPDATER_CRASH_FAULTS: faults of every run (tools/crash.sh), before
        // a trial's own.
        const QString always = qEnvironmentVariable("UPDATER_CRASH_FAULTS");
        env.remove(QStringLiteral("UPDATER_FAULTS"));
        if (!always.isEmpty())
            env.insert(QStringLiteral("UPDATER_FAULTS"), always);
        for (const QString &kv : extraEnv) {
            const QString key = kv.section(QLatin1Char('='), 0, 0);
            const QString value = kv.section(QLatin1Char('='), 1);
            env.insert(key, key == QLatin1String("UPDATER_FAULTS") && !always.isEmpty() ? always + QLatin1Char(';') + value : value);
        }
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(Client);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(Client + QStringLiteral("/updater"), args);
        EXPECT_TRUE(p.waitForStarted());
    }

    // Runs the updater to its end; its exit code, -1 when it had to be
    // killed after timeoutMs (a hang), -2 when it crashed.
    int Run(const QStringList &args, const QStringList &extraEnv = {}, int timeoutMs = 60000) const
    {
        QProcess p;
        Start(p, args, extraEnv);
        if (!p.waitForFinished(timeoutMs)) {
            p.kill();
            p.waitForFinished();
            return -1;
        }
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    }

    // The journals left in the updater's data folder.
    QStringList Journals() const
    {
        return QDir(JournalFolder()).entryList({QStringLiteral("*.journal")}, QDir::Files);
    }
    QString JournalFolder() const { return Home + QStringLiteral("/data/ClientUpdater/Journal"); }

    QString LogPath() const { return Home + QStringLiteral("/data/ClientUpdater/ClientLog/TarvoBoot_T.log"); }
    // The log's messages without their time stamps.
    QStringList LogMessages() const
    {
        return LogMessagesOf(QString::fromUtf8(ReadFile(LogPath())));
    }
    void ClearLog() const { QFile::remove(LogPath()); }

    // The fake client's recorded arguments, once it has written them.
    QStringList StartedWith(int waitMs = 10000) const { return programrun::StartedWith(Client, waitMs); }

    QString Client, Reference, Share, Home;

private:
    QTemporaryDir FRoot{QDir::tempPath() + QStringLiteral("/updater-clientrun-XXXXXX")};
};

// Bytes that differ from chunk to chunk; the seed tells two contents apart.
inline QByteArray Pattern(int size, int seed)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 7 + i / 1000 + seed) & 0xff);
    return data;
}

// The tree without the staged copies that a failed run may leave.
inline TTree WithoutStaged(TTree tree)
{
    tree.removeIf([](auto it) { return it.key().endsWith(QStringLiteral(".~new")); });
    return tree;
}

// The client one update behind its reference: MainController.exe, Charts.ocx
// (four chunks) and Grid.ocx to fetch, Legacy.ocx to delete, data/notes.dat
// left alone.
inline void WriteOneUpdateBehind(const TClientFolder &folder)
{
    WriteFile(folder.Reference + QStringLiteral("/MainController.exe"), ClientScript(QStringLiteral("2")));
    WriteFile(folder.Reference + QStringLiteral("/Charts.ocx"), Pattern(350000, 2));
    WriteFile(folder.Reference + QStringLiteral("/Grid.ocx"), "grid 2");
    WriteFile(folder.Client + QStringLiteral("/MainController.exe"), ClientScript(QStringLiteral("1")));
    WriteFile(folder.Client + QStringLiteral("/Charts.ocx"), Pattern(120000, 1));
    WriteFile(folder.Client + QStringLiteral("/Grid.ocx"), "grid 1");
    WriteFile(folder.Client + QStringLiteral("/Legacy.ocx"), "retired");
    WriteFile(folder.Client + QStringLiteral("/data/notes.dat"), "kept");
    for (const QString &exe : {folder.Reference, folder.Client})
        QFile::setPermissions(exe + QStringLiteral("/MainController.exe"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Processes whose command line names folder (the updater or the client left
// running).
inline QStringList ProcessesIn(const QString &folder)
{
    QStringList found;
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        pid.toLongLong(&numeric);
        if (!numeric)
            continue;
        const QByteArray cmdline = ReadFile(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.contains(folder.toUtf8()))
            found << pid + QLatin1Char(' ') + QString::fromUtf8(cmdline).replace(QChar(0), QLatin1Char(' '));
    }
    return found;
}

} // namespace clientrun
