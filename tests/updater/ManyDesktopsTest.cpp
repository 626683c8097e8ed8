// After a release every desktop updates at once, all as the built-in user
// "nobody", against one reference server: no run is asked to close another's
// session, and every one of them updates and restarts its client.
#include "support/ProgramRun.h"
#include "support/TestPrint.h"
#include "tools/refserver/RefHttpServer.h"
#include "tools/refserver/RefProtocol.h"

#include <QCryptographicHash>
#include <QTemporaryDir>

#include <memory>
#include <unistd.h>
#include <vector>

namespace {

// Prepares one client and one set of user folders per desktop, starts all updaters together
// against a server in this process, then waits for each and checks its log, files and client
// restart. Setup and start are separate loops so that the runs overlap. The session count is read
// last, when every process has ended.
constexpr int Desktops = 20;

// Comparing digests keeps a mismatch in the 70000-byte file down to 32 hex characters in the test
// output.
QByteArray digest(const QString &path)
{
    return QCryptographicHash::hash(programrun::Read(path), QCryptographicHash::Md5).toHex();
}

// One desktop: its own client folder and its own user folders, as on a machine of its own.
struct TDesktop {
    QString Home, Client;
    // A QProcess can be neither copied nor moved, which is why the vector holds desktops through
    // unique_ptr.
    QProcess Process;
};

} // namespace

TEST(ManyDesktopsTest, TwentyUpdatersAtOnceAllUpdate)
{
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/updater-desktops-XXXXXX"));
    ASSERT_TRUE(root.isValid());
    const QString reference = root.filePath(QStringLiteral("reference"));
    programrun::WriteFakeClient(reference, QStringLiteral("2"));
    programrun::Write(reference + QStringLiteral("/Grid.ocx"), QByteArray(70000, 'g'));
    programrun::Write(reference + QStringLiteral("/Charts.ocx"), "charts 2");

    refserver::TRefProtocol protocol;
    protocol.SetRootFolder(reference);
    refserver::TRefHttpServer http(protocol);
    http.Start();

    // The program hard-linked into every folder: it finds its folder by the name it was started with.
    const QByteArray program = QByteArrayLiteral(UPDATER_BUILD_DIR "/updater/updater");

    std::vector<std::unique_ptr<TDesktop>> desktops;
    for (int i = 0; i < Desktops; ++i) {
        auto d = std::make_unique<TDesktop>();
        d->Home = root.filePath(QStringLiteral("home%1").arg(i));
        d->Client = root.filePath(QStringLiteral("client%1").arg(i));
        QDir().mkpath(d->Client);
        // A hard link needs both names on one file system, so the temporary folder must share it
        // with the build folder.
        ASSERT_EQ(::link(program.constData(), QFile::encodeName(d->Client + QStringLiteral("/updater")).constData()), 0);
        programrun::WriteFakeClient(d->Client, QStringLiteral("1"));
        programrun::Write(d->Client + QStringLiteral("/Charts.ocx"), "charts 1");
        programrun::Write(d->Client + QStringLiteral("/Tarvo2Clnt.ini"),
                          QStringLiteral("[SERVER]\r\nServerMode=HTTP\r\n[HTTP]\r\nURL=%1\r\n").arg(http.Url()).toUtf8());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("UPDATER_UNATTENDED"), QStringLiteral("1"));
        // The folders are named after the variables themselves, hence the XDG_DATA_HOME part in
        // the log path read below.
        for (const char *var : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
            const QString folder = d->Home + QLatin1Char('/') + QLatin1String(var);
            QDir().mkpath(folder);
            // Owner-only access is what the XDG rules demand of the runtime folder; the other
            // three simply get the same.
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            env.insert(QLatin1String(var), folder);
        }
        d->Process.setProcessEnvironment(env);
        d->Process.setWorkingDirectory(d->Client);
        desktops.push_back(std::move(d));
    }
    // No wait in this loop: waiting here would run the updaters one after another.
    for (auto &d : desktops)
        d->Process.start(d->Client + QStringLiteral("/updater"), {QStringLiteral("/UPDATEMODE")});

    for (auto &d : desktops) {
        SCOPED_TRACE(d->Client.toStdString());
        // The limit applies to each wait in turn; the other desktops keep running meanwhile.
        ASSERT_TRUE(d->Process.waitForFinished(120000));
        const QString log = QString::fromUtf8(programrun::Read(d->Home + QStringLiteral("/XDG_DATA_HOME/ClientUpdater/ClientLog/TarvoBoot.log")));
        EXPECT_EQ(d->Process.exitCode(), 0) << log.toStdString();
        // The Russian words mean "already open", the sign of a run that met another's session.
        EXPECT_FALSE(log.contains(QStringLiteral("уже открыта"))) << log.toStdString();
        EXPECT_EQ(digest(d->Client + QStringLiteral("/Grid.ocx")), digest(reference + QStringLiteral("/Grid.ocx")));
        EXPECT_EQ(programrun::Read(d->Client + QStringLiteral("/Charts.ocx")), "charts 2");
        // Exactly one argument is expected, since the updater was started with no prefix or other
        // option to pass on.
        EXPECT_EQ(programrun::StartedWith(d->Client), QStringList{QStringLiteral("/AFTERUPDATE")});
    }
    EXPECT_EQ(protocol.SessionCount(), 0) << "every desktop logged out";
}
