// The program binary with settings for the whole machine: values the user
// has none of come from the machine key, the user's own win, and the log
// names the keys read and where each value came from.
#include "support/TestPrint.h"
#include "ProgramFixture.h"

#include "platform/Registry.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each test writes typed values into the user or machine store, runs the updater on a prepared
// client and share, then judges by exit code, file contents and log which store served each
// setting. The fixture tests fill the share, start the server, write the registry and only then
// call run, since the log and the error text exist only after it. The last test uses no fixture:
// it builds its own folders and server, so that the store can be written by root and read by a run
// under another user id.
class MachineSettingsTest : public ProgramFixture {
protected:
    // As root's updater-reg writes them, in the machine store of the test.
    static void writeMachine(const QString &key, const QString &name, const QVariant &value)
    {
        // Write access to the machine hive is asked for explicitly here, while writeUser gets by
        // with a default-constructed registry.
        platform::TRegistry reg(platform::KEY_ALL_ACCESS, platform::RegMachineHive::Writable);
        reg.SetRootKey(platform::RegHive::LocalMachine);
        // A failed ASSERT returns from this helper only, so the calling test still goes on to its
        // own checks.
        ASSERT_TRUE(reg.OpenKey(key, true)) << reg.StoreProblem().toStdString();
        // The variant's type picks the registry kind: the int 1 is stored as REG_DWORD, the string
        // "1" as REG_SZ. The wrong-kind test relies on this difference.
        if (value.typeId() == QMetaType::Int)
            reg.WriteInteger(name, value.toInt());
        else
            reg.WriteString(name, value.toString());
    }
    static void writeUser(const QString &key, const QString &name, const QString &value)
    {
        // No root key is set, so the value lands in the default hive, which the log reports as the
        // user's.
        platform::TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(key, true));
        reg.WriteString(name, value);
    }

    void TearDown() override
    {
        // The stores lie outside the fixture's temporary folder. A value left in either hive would
        // be read by a later test on the same store, so both are emptied.
        for (platform::RegHive hive : {platform::RegHive::CurrentUser, platform::RegHive::LocalMachine}) {
            platform::TRegistry reg(platform::KEY_ALL_ACCESS, platform::RegMachineHive::Writable);
            reg.SetRootKey(hive);
            reg.DeleteKey(QStringLiteral("\\Software\\Pelmar"));
        }
    }

    // The reference files in the share, and a server that names no kind.
    void fillShare()
    {
        // The reference folder behind the server stays empty in these tests, so "grid two" can
        // reach the client only from the share.
        writeClient(share, QStringLiteral("2"));
        write(share + QStringLiteral("/Grid.ocx"), "grid two");
        write(share + QStringLiteral("/servintf.dll"), "interface library");
        // Six bytes against the share's eight: a share update takes files of equal size and time
        // for the same file, and both may be written within one clock tick.
        write(client + QStringLiteral("/Grid.ocx"), "grid 1");
        startServer();
    }
};

} // namespace

TEST_F(MachineSettingsTest, MachineValuesServeWhereTheUserHasNoneAndTheLogNamesTheKeys)
{
    fillShare();
    // With /PREFIX:T the keys are those of RegName T; the client here has
    // no version resource.
    const QString machineKey = QStringLiteral("\\Software\\Pelmar\\ClientUpdater\\_T\\Updater");
    writeMachine(machineKey, QStringLiteral("UpdateKind"), 1);
    // A decoy: if the machine's Path won over the user's, the run would look in /nowhere and
    // Grid.ocx would not become "grid two".
    writeMachine(machineKey, QStringLiteral("Path"), QStringLiteral("/nowhere"));
    writeUser(machineKey, QStringLiteral("Path"), share); // the user's own value wins

    EXPECT_EQ(run({QStringLiteral("/UPDATEMODE"), QStringLiteral("/PREFIX:T")}), 0) << stdErr.toStdString();
    EXPECT_EQ(read(client + QStringLiteral("/Grid.ocx")), QByteArray("grid two"));
    const QStringList log = logMessages();
    // The two-argument arg call fills %1 and %2 in one pass, so a percent sign inside the first
    // folder name is not taken for a placeholder.
    const QString keys = QStringLiteral("Settings read from HKEY_CURRENT_USER\\Software\\Pelmar\\ClientUpdater\\_T\\Updater (%1/registry.db), "
                                        "then HKEY_LOCAL_MACHINE\\Software\\Pelmar\\ClientUpdater\\_T\\Updater (%2/registry.db)")
                             .arg(qEnvironmentVariable("PELMAR_REGISTRY_DIR"), qEnvironmentVariable("PELMAR_MACHINE_REGISTRY_DIR"));
    // All three origins occur in one line: UpdateKind from the machine, Path from the user, and
    // the rest from defaults.
    const QString values = QStringLiteral("Settings: UpdateKind=\"1\" (machine), ServerUpdateKind=\"1\" (default), CheckUpdate=\"1\" "
                                          "(default), Path=\"%1\" (user), ExPathes=\"\" (default)")
                               .arg(share);
    // Counting on a string list compares whole messages, so the text must match completely and be
    // logged exactly once.
    EXPECT_EQ(log.count(keys), 1) << log.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(log.count(values), 1) << log.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Update kind: 1")));
}

TEST_F(MachineSettingsTest, AMachineValueOfTheWrongKindStopsTheRunNamingKeyAndKinds)
{
    fillShare();
    // Passed as a string, so writeMachine stores REG_SZ. The digit is the same as in the test
    // above; only the kind differs.
    writeMachine(QStringLiteral("\\Software\\Pelmar\\ClientUpdater\\_T\\Updater"), QStringLiteral("UpdateKind"), QStringLiteral("1"));
    EXPECT_EQ(run({QStringLiteral("/UPDATEMODE"), QStringLiteral("/PREFIX:T")}), 1);
    const QString error = QStringLiteral("Invalid data type for 'UpdateKind' in HKEY_LOCAL_MACHINE\\Software\\Pelmar\\ClientUpdater\\_T\\Updater: "
                                         "REG_SZ found, REG_DWORD expected");
    EXPECT_TRUE(stdErr.contains(error)) << stdErr.toStdString();
    EXPECT_TRUE(logMessages().join(QLatin1Char('\n')).contains(error)) << logMessages().join(QLatin1Char('\n')).toStdString();
    // The old content shows that the run ended before it copied anything from the share.
    EXPECT_EQ(read(client + QStringLiteral("/Grid.ocx")), QByteArray("grid 1"));
}

TEST_F(MachineSettingsTest, TheMachineKeyHoldsForAClientWithAVersionResource)
{
    fillShare();
    // A client of version 2.50, the same file in the share; it cannot be
    // started here, which the run's end reports on its own.
    for (const QString &folder : {client, share}) {
        // QFile::copy does not overwrite an existing file, so an earlier client has to go first.
        QFile::remove(folder + QStringLiteral("/MainController.exe"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(UPDATER_TEST_DATA "/version_2_50.exe"), folder + QStringLiteral("/MainController.exe")));
    }
    // Equal size and now equal time make the two clients count as the same file, which leaves
    // Grid.ocx as the file to update.
    programrun::SetTime(share + QStringLiteral("/MainController.exe"), QFileInfo(client + QStringLiteral("/MainController.exe")).lastModified());
    // The key carries neither a prefix nor a version, yet it must serve a client whose user key,
    // checked below, contains 2.50.
    writeMachine(QStringLiteral("\\Software\\Pelmar\\ClientUpdater\\Updater"), QStringLiteral("UpdateKind"), 1);
    writeMachine(QStringLiteral("\\Software\\Pelmar\\ClientUpdater\\Updater"), QStringLiteral("Path"), share);

    // Updated, but the client is no program of this system: exit code 4.
    EXPECT_EQ(run({QStringLiteral("/UPDATEMODE")}), 4) << stdErr.toStdString();
    // Without /PREFIX:T the log has no _T in its name, so the fixture's logMessages, which reads
    // TarvoBoot_T.log, cannot be used.
    const QString log = QString::fromUtf8(read(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/ClientUpdater/ClientLog/TarvoBoot.log")));
    EXPECT_TRUE(log.contains(QStringLiteral("Settings read from HKEY_CURRENT_USER\\Software\\Pelmar\\ClientUpdater\\2.50\\Updater (")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Settings: UpdateKind=\"1\" (machine)"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Update kind: 1"))) << log.toStdString();
    // Exit code 4 concerns the client's start only; the copied file stays in place.
    EXPECT_EQ(read(client + QStringLiteral("/Grid.ocx")), QByteArray("grid two"));
}

// The machine store as root writes it, read by the updater run as another
// user (nobody), who has no values of their own.
TEST(MachineSettingsAsAUser, ARootWrittenMachineStoreServesAnotherUsersRun)
{
    // Both the chown to another user and the setpriv call below need root.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run the updater as another user";
    // QTemporaryDir creates its folder for the owner alone. The chmod to 0755 lets the other user
    // pass through it to the folders inside.
    QTemporaryDir top(QDir::tempPath() + QStringLiteral("/machine-settings-XXXXXX"));
    ASSERT_TRUE(top.isValid());
    ::chmod(QFile::encodeName(top.path()).constData(), 0755);
    const QString machine = top.filePath(QStringLiteral("etc/pelmar"));
    const QString home = top.filePath(QStringLiteral("home"));
    const QString client = top.filePath(QStringLiteral("client"));
    const QString share = top.filePath(QStringLiteral("share"));
    const QString reference = top.filePath(QStringLiteral("reference"));

    programrun::WriteFakeClient(share, QStringLiteral("2"));
    programrun::Write(share + QStringLiteral("/Grid.ocx"), "grid two");
    programrun::Write(share + QStringLiteral("/servintf.dll"), "interface library");
    QDir().mkpath(reference);
    refserver::TRefProtocol protocol;
    // Nothing is put into this folder, so the update can come only from the share.
    protocol.SetRootFolder(reference);
    // The server is built on the protocol object and declared after it, so it is destroyed first.
    refserver::TRefHttpServer http(protocol);
    const int port = http.Start();
    programrun::InstallProgram(client, QStringLiteral(UPDATER_BUILD_DIR "/updater/updater"));
    programrun::Write(client + QStringLiteral("/Grid.ocx"), "grid 1");
    programrun::Write(client + QStringLiteral("/Tarvo2Clnt.ini"),
                      QStringLiteral("[SERVER]\r\nServerMode=HTTP\r\n[HTTP]\r\nURL=http://127.0.0.1:%1/\r\n").arg(port).toUtf8());
    // These names match the right-hand sides of the variables list further down; registry stays
    // empty, so the user has no values.
    for (const char *dir : {"data", "config", "cache", "runtime", "registry"})
        QDir().mkpath(home + QLatin1Char('/') + QLatin1String(dir));
    ::chmod(QFile::encodeName(home + QStringLiteral("/runtime")).constData(), 0700);
    // True only if the command started, ended within the default wait, did not crash and returned
    // 0.
    const auto system = [](const QString &program, const QStringList &args) {
        QProcess p;
        p.start(program, args);
        return p.waitForFinished() && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    };
    // Done after the client is filled, so that the run, as user 65534, may replace its files and
    // write its log under home. The machine store is not handed over.
    ASSERT_TRUE(system(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("65534:65534"), home, client}));
    // The capital X adds search permission to folders, but execute permission only to files that
    // already have it for someone.
    ASSERT_TRUE(system(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("a+rX"), share})); // a share every user reads
    {
        // Root, with a careful umask, as `sudo updater-reg add HKLM...` writes.
        const QByteArray previous = qgetenv("PELMAR_MACHINE_REGISTRY_DIR");
        // The registry in this process must find the temporary store, so the variable is set
        // before the object is created and put back afterwards.
        qputenv("PELMAR_MACHINE_REGISTRY_DIR", QFile::encodeName(machine));
        // Under 077 a file asked for with mode 0666 ends up as 0600. The run below succeeds only
        // if the store is readable to others all the same.
        const mode_t umaskBefore = ::umask(077);
        {
            // The inner block destroys the registry object while the strict umask still applies,
            // so a write made at that point is covered too.
            platform::TRegistry reg(platform::KEY_ALL_ACCESS, platform::RegMachineHive::Writable);
            reg.SetRootKey(platform::RegHive::LocalMachine);
            ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\Pelmar\\ClientUpdater\\_T\\Updater"), true));
            reg.WriteInteger(QStringLiteral("UpdateKind"), 1);
            reg.WriteString(QStringLiteral("Path"), share);
        }
        ::umask(umaskBefore);
        qputenv("PELMAR_MACHINE_REGISTRY_DIR", previous);
    }

    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QStringList variables = {"XDG_DATA_HOME=data", "XDG_CONFIG_HOME=config", "XDG_CACHE_HOME=cache",
                                   "XDG_RUNTIME_DIR=runtime", "PELMAR_REGISTRY_DIR=registry"};
    // Splits each pair at the equals sign: "XDG_DATA_HOME=data" sets XDG_DATA_HOME to the data
    // folder under home.
    for (const QString &v : variables)
        env.insert(v.section(QLatin1Char('='), 0, 0), home + QLatin1Char('/') + v.section(QLatin1Char('='), 1));
    env.insert(QStringLiteral("HOME"), home);
    // This process has its old value back by now, so the child is given the temporary store
    // explicitly.
    env.insert(QStringLiteral("PELMAR_MACHINE_REGISTRY_DIR"), machine);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("UPDATER_UNATTENDED"), QStringLiteral("1"));
    run.setProcessEnvironment(env);
    run.setWorkingDirectory(client);
    // User and group become 65534 and the supplementary groups are dropped, so no group of root's
    // can open the store to the run.
    run.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                                          client + QStringLiteral("/updater"), QStringLiteral("/UPDATEMODE"), QStringLiteral("/PREFIX:T")});
    ASSERT_TRUE(run.waitForFinished(60000));
    EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
    EXPECT_EQ(programrun::Read(client + QStringLiteral("/Grid.ocx")), QByteArray("grid two"));
    const QString log = QString::fromUtf8(programrun::Read(home + QStringLiteral("/data/ClientUpdater/ClientLog/TarvoBoot_T.log")));
    // Here Path is marked as the machine's too, unlike in the first test, because this user has no
    // Path of their own.
    EXPECT_TRUE(log.contains(QStringLiteral("Settings: UpdateKind=\"1\" (machine), ServerUpdateKind=\"1\" (default), CheckUpdate=\"1\" "
                                            "(default), Path=\"%1\" (machine)")
                                 .arg(share)))
        << log.toStdString();
    programrun::StartedWith(client); // the client started by the run has ended before the folder goes
}
