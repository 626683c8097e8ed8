// The program binary with settings for the whole machine: values the user
// has none of come from the machine key, the user's own win, and the log
// names the keys read and where each value came from.
#include "support/TestPrint.h"
#include "ProgramFixture.h"

#include "platform/Registry.h"

namespace {

class MachineSettingsTest : public ProgramFixture {
protected:
    // As root's updater-reg writes them, in the machine store of the test.
    static void writeMachine(const QString &key, const QString &name, const QVariant &value)
    {
        platform::TRegistry reg(platform::KEY_ALL_ACCESS, platform::RegMachineHive::Writable);
        reg.SetRootKey(platform::RegHive::LocalMachine);
        ASSERT_TRUE(reg.OpenKey(key, true)) << reg.StoreProblem().toStdString();
        if (value.typeId() == QMetaType::Int)
            reg.WriteInteger(name, value.toInt());
        else
            reg.WriteString(name, value.toString());
    }
    static void writeUser(const QString &key, const QString &name, const QString &value)
    {
        platform::TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(key, true));
        reg.WriteString(name, value);
    }

    void TearDown() override
    {
        for (platform::RegHive hive : {platform::RegHive::CurrentUser, platform::RegHive::LocalMachine}) {
            platform::TRegistry reg(platform::KEY_ALL_ACCESS, platform::RegMachineHive::Writable);
            reg.SetRootKey(hive);
            reg.DeleteKey(QStringLiteral("\\Software\\Pelmar"));
        }
    }

    // The reference files in the share, and a server that names no kind.
    void fillShare()
    {
        writeClient(share, QStringLiteral("2"));
        write(share + QStringLiteral("/Grid.ocx"), "grid two");
        write(share + QStringLiteral("/servintf.dll"), "interface library");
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
    writeMachine(machineKey, QStringLiteral("Path"), QStringLiteral("/nowhere"));
    writeUser(machineKey, QStringLiteral("Path"), share); // the user's own value wins

    EXPECT_EQ(run({QStringLiteral("/UPDATEMODE"), QStringLiteral("/PREFIX:T")}), 0) << stdErr.toStdString();
    EXPECT_EQ(read(client + QStringLiteral("/Grid.ocx")), QByteArray("grid two"));
    const QStringList log = logMessages();
    const QString keys = QStringLiteral("Settings read from HKEY_CURRENT_USER\\Software\\Pelmar\\ClientUpdater\\_T\\Updater (%1/registry.db), "
                                        "then HKEY_LOCAL_MACHINE\\Software\\Pelmar\\ClientUpdater\\_T\\Updater (%2/registry.db)")
                             .arg(qEnvironmentVariable("PELMAR_REGISTRY_DIR"), qEnvironmentVariable("PELMAR_MACHINE_REGISTRY_DIR"));
    const QString values = QStringLiteral("Settings: UpdateKind=\"1\" (machine), ServerUpdateKind=\"1\" (default), CheckUpdate=\"1\" "
                                          "(default), Path=\"%1\" (user), ExPathes=\"\" (default)")
                               .arg(share);
    EXPECT_EQ(log.count(keys), 1) << log.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(log.count(values), 1) << log.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Update kind: 1")));
}

TEST_F(MachineSettingsTest, AMachineValueOfTheWrongKindStopsTheRunNamingKeyAndKinds)
{
    fillShare();
    writeMachine(QStringLiteral("\\Software\\Pelmar\\ClientUpdater\\_T\\Updater"), QStringLiteral("UpdateKind"), QStringLiteral("1"));
    EXPECT_EQ(run({QStringLiteral("/UPDATEMODE"), QStringLiteral("/PREFIX:T")}), 1);
    const QString error = QStringLiteral("Invalid data type for 'UpdateKind' in HKEY_LOCAL_MACHINE\\Software\\Pelmar\\ClientUpdater\\_T\\Updater: "
                                         "REG_SZ found, REG_DWORD expected");
    EXPECT_TRUE(stdErr.contains(error)) << stdErr.toStdString();
    EXPECT_TRUE(logMessages().join(QLatin1Char('\n')).contains(error)) << logMessages().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(read(client + QStringLiteral("/Grid.ocx")), QByteArray("grid 1"));
}

TEST_F(MachineSettingsTest, TheMachineKeyHoldsForAClientWithAVersionResource)
{
    fillShare();
    // A client of version 2.50, the same file in the share; it cannot be
    // started here, which the run's end reports on its own.
    for (const QString &folder : {client, share}) {
        QFile::remove(folder + QStringLiteral("/MainController.exe"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(UPDATER_TEST_DATA "/version_2_50.exe"), folder + QStringLiteral("/MainController.exe")));
    }
    programrun::SetTime(share + QStringLiteral("/MainController.exe"), QFileInfo(client + QStringLiteral("/MainController.exe")).lastModified());
    writeMachine(QStringLiteral("\\Software\\Pelmar\\ClientUpdater\\Updater"), QStringLiteral("UpdateKind"), 1);
    writeMachine(QStringLiteral("\\Software\\Pelmar\\ClientUpdater\\Updater"), QStringLiteral("Path"), share);

    // Updated, but the client is no program of this system: exit code 4.
    EXPECT_EQ(run({QStringLiteral("/UPDATEMODE")}), 4) << stdErr.toStdString();
    const QString log = QString::fromUtf8(read(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/ClientUpdater/ClientLog/TarvoBoot.log")));
    EXPECT_TRUE(log.contains(QStringLiteral("Settings read from HKEY_CURRENT_USER\\Software\\Pelmar\\ClientUpdater\\2.50\\Updater (")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Settings: UpdateKind=\"1\" (machine)"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Update kind: 1"))) << log.toStdString();
    EXPECT_EQ(read(client + QStringLiteral("/Grid.ocx")), QByteArray("grid two"));
}
