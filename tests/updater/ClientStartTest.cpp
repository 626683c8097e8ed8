// Start-up: what the switches make of the settings variables, and the
// client libraries named by the connection settings.
#include "support/TestPrint.h"

#include "common/VarsInit.h"
#include "params/UpdaterParams.h"
#include "platform/FileSystem.h"
#include "server/transport/ClientIniParams.h"
#include "updater/ClientStart.h"
#include "updater/engine/UpdateEngine.h"

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString Base = QStringLiteral("\\Software\\Pelmar\\ClientUpdater\\");

class ClientStartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetVars();
        ResetClientParams();
    }
    void TearDown() override
    {
        ClientShutdown();
        if (TUpdaterParams::Assigned())
            TUpdaterParams::Free();
        ArgumentList().Assign({});
        ResetClientParams();
        ResetVars();
        QLocale::setDefault(QLocale::system()); // start-up pins it for the process
    }
};

} // namespace

TEST_F(ClientStartTest, SwitchesSetTheSettingsVariables)
{
    struct Case {
        QStringList args;
        QString exe; // in the test data folder
        QString ini, prefix, regName, instance, root;
    };
    const QString programIni = TUpdateEngine::GetExePath() + QStringLiteral("Tarvo2Clnt.ini");
    const Case cases[] = {
        {{}, "no_version.exe", programIni, "", "", "Pelmar Soft Mutex: ClientUpdater_", Base + "\\"},
        {{"/ini:C:\\cfg\\a.ini"}, "no_version.exe", "C:\\cfg\\a.ini", "", "", "Pelmar Soft Mutex: ClientUpdater_",
         Base + "\\"},
        // A bare switch gives an empty name, which the update run reports.
        {{"/INI"}, "no_version.exe", "", "", "", "Pelmar Soft Mutex: ClientUpdater_", Base + "\\"},
        {{"/PREFIX:a\\b"}, "no_version.exe", programIni, "a\\b", "a\\b", "Pelmar Soft Mutex: ClientUpdater_a_b",
         Base + "_a\\b\\"},
        {{"/REGNAME:ABC"}, "version_2_50.exe", programIni, "", "ABC", "Pelmar Soft Mutex: ClientUpdater_",
         Base + "2.50_ABC\\"},
        {{"/Prefix:P", "/regname:R"}, "version_2_50.exe", programIni, "P", "P_R", "Pelmar Soft Mutex: ClientUpdater_P",
         Base + "2.50_P_R\\"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        ResetVars();
        ArgumentList().Assign(c.args);
        ClientStartup(QStringLiteral(UPDATER_TEST_DATA "/") + c.exe);
        EXPECT_EQ(Vars().IniFileName, c.ini);
        EXPECT_EQ(Vars().Prefix, c.prefix);
        EXPECT_EQ(Vars().LogSuffix, c.prefix);
        EXPECT_EQ(Vars().RegName, c.regName);
        EXPECT_EQ(Vars().InstanceName, c.instance);
        EXPECT_EQ(Vars().RegistryRoot, c.root);
        EXPECT_TRUE(TUpdaterParams::Assigned());
        ClientShutdown();
        TUpdaterParams::Free();
    }
}

TEST_F(ClientStartTest, LibPathEndingInASemicolonStartsUp)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString ini = dir.filePath(QStringLiteral("client.ini"));
    {
        QFile file(ini);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[COMMON]\r\nLibPath=NoSuchGrid.ocx;\r\n");
    }
    ArgumentList().Assign({QStringLiteral("/INI:") + ini});
    const QString current = platform::FileSystem::CurrentDirectory();
    // The empty item after the ";" names no file; it is no mask to search for.
    EXPECT_NO_THROW(ClientStartup(QStringLiteral(UPDATER_TEST_DATA "/no_version.exe")));
    EXPECT_EQ(Vars().IniFileName, ini);
    EXPECT_EQ(platform::FileSystem::CurrentDirectory(), current);
}
