/*
 * Checks where the updater keeps its registry settings: the root path built from a version and
 * RegName, and the seeding of a new version's key from an older minor version. Tests plant a
 * "Path" marker under a version key, tag the root, then read markers back to see what was copied.
 * The global Vars() and the registry store outlive a single test, so the fixture clears both
 * before each one, and tests that tag twice reset Vars() in between.
 */
#include "common/VarsInit.h"
#include "platform/Registry.h"
#include "updater/ClientStart.h"

#include "support/TestPrint.h"

#include <gtest/gtest.h>

namespace {

const QString Base = QStringLiteral("\\Software\\Pelmar\\ClientUpdater\\");

class RegistryRootTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetVars();
        platform::TRegistry reg;
        // Takes the whole tree above Base, since a version key left by an earlier test would count
        // as an existing key or as a source to copy from.
        reg.DeleteKey(QStringLiteral("\\Software\\Pelmar"));
    }
    void TearDown() override { ResetVars(); }

    static void writeMarker(const QString &key, const QString &value)
    {
        platform::TRegistry reg;
        // A failed assertion leaves only this helper; the calling test goes on without its marker.
        ASSERT_TRUE(reg.OpenKey(key + QStringLiteral("Updater"), true));
        reg.WriteString(QStringLiteral("Path"), value);
    }
    static QString readMarker(const QString &key)
    {
        platform::TRegistry reg;
        if (!reg.OpenKey(key + QStringLiteral("Updater"), false) || !reg.ValueExists(QStringLiteral("Path")))
            return QStringLiteral("<none>");
        return reg.ReadString(QStringLiteral("Path"));
    }
    static bool exists(const QString &key) { return platform::TRegistry().KeyExists(key); }
};

} // namespace

TEST_F(RegistryRootTest, VersionTagAndRegName)
{
    TagRegistryRootWithVersion(2, 50);
    EXPECT_EQ(Vars().RegistryRoot, Base + QStringLiteral("2.50\\"));

    ResetVars();
    Vars().RegName = QStringLiteral("ABC");
    TagRegistryRootWithVersion(2, 50);
    EXPECT_EQ(Vars().RegistryRoot, Base + QStringLiteral("2.50_ABC\\"));
}

TEST_F(RegistryRootTest, SettingsComeFromThePreviousMinorVersionAndStay)
{
    writeMarker(Base + QStringLiteral("2.49\\"), QStringLiteral("from 2.49"));
    writeMarker(Base + QStringLiteral("2.48\\"), QStringLiteral("from 2.48"));
    TagRegistryRootWithVersion(2, 50);
    EXPECT_EQ(readMarker(Base + QStringLiteral("2.50\\")), QStringLiteral("from 2.49"));
    // The source keeps its marker: settings are copied, not moved.
    EXPECT_EQ(readMarker(Base + QStringLiteral("2.49\\")), QStringLiteral("from 2.49"));
}

TEST_F(RegistryRootTest, SettingsComeFromTwoMinorVersionsBackWhenThePreviousIsMissing)
{
    writeMarker(Base + QStringLiteral("2.48\\"), QStringLiteral("from 2.48"));
    TagRegistryRootWithVersion(2, 50);
    EXPECT_EQ(readMarker(Base + QStringLiteral("2.50\\")), QStringLiteral("from 2.48"));
}

TEST_F(RegistryRootTest, ExistingKeyIsNotOverwritten)
{
    // With both keys present, 2.49 would be the source if 2.50 did not already exist.
    writeMarker(Base + QStringLiteral("2.50\\"), QStringLiteral("own"));
    writeMarker(Base + QStringLiteral("2.49\\"), QStringLiteral("from 2.49"));
    TagRegistryRootWithVersion(2, 50);
    EXPECT_EQ(readMarker(Base + QStringLiteral("2.50\\")), QStringLiteral("own"));
}

TEST_F(RegistryRootTest, NoMigrationBelowTheFirstMinorVersions)
{
    // 2.1 with neither 2.1 nor 2.0: nothing copied, and no key for minor -1 is tried.
    writeMarker(Base + QStringLiteral("2.-1\\"), QStringLiteral("bogus"));
    TagRegistryRootWithVersion(2, 1);
    EXPECT_FALSE(exists(Base + QStringLiteral("2.1\\")));

    ResetVars();
    // Minor 0 has no lower minor, and the search does not cross over to major 1.
    writeMarker(Base + QStringLiteral("1.9\\"), QStringLiteral("older major"));
    TagRegistryRootWithVersion(2, 0);
    EXPECT_FALSE(exists(Base + QStringLiteral("2.0\\")));
}

TEST_F(RegistryRootTest, ExecutableWithoutVersionKeepsTheUntaggedRoot)
{
    Vars().RegName = QStringLiteral("R");
    TagRegistryRoot(QStringLiteral(UPDATER_TEST_DATA "/no_version.exe"));
    // The untagged root joins RegName with an underscore, as stored keys have it.
    EXPECT_EQ(Vars().RegistryRoot, Base + QStringLiteral("_R\\"));

    ResetVars();
    // The version is read from the executable here, and must give the same root as the explicit
    // pair 2, 50.
    TagRegistryRoot(QStringLiteral(UPDATER_TEST_DATA "/version_2_50.exe"));
    EXPECT_EQ(Vars().RegistryRoot, Base + QStringLiteral("2.50\\"));
}
