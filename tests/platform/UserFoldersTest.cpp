/*
 * Checks where per-user data and runtime files go, how runtime files are named and how the time
 * zone is pinned. The functions under test take their settings from environment variables, so each
 * test sets these with guards before the call and mostly points them into a temporary folder.
 * Going out of scope, the guards put the old values back, which keeps the tests independent of
 * each other.
 */
#include "platform/AppData.h"
#include "platform/LocalTimeZone.h"
#include "platform/RuntimeFolder.h"

#include "TestEnv.h"
#include "platform/FileSystem.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace platform;

namespace {
// Mode 0700 as Qt reports it: the owner's rights appear a second time as those of the current
// user.
const QFile::Permissions OwnerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser
                                      | QFile::WriteUser | QFile::ExeUser;
}

TEST(AppData, FollowsXdgDataHomeAndIsCreatedOnDemand)
{
    QTemporaryDir dir;
    {
        TEnvGuard data("XDG_DATA_HOME", QFile::encodeName(dir.path() + QStringLiteral("/data/nested")));
        const QString folder = AppDataFolder();
        // The variable holds a native path but the result is in Windows form, so the expected
        // value is converted first.
        EXPECT_EQ(folder, FileSystem::WindowsPath(dir.path() + QStringLiteral("/data/nested")));
        EXPECT_TRUE(FileSystem::DirectoryExists(folder));
        EXPECT_EQ(QFileInfo(dir.path() + QStringLiteral("/data/nested")).permissions(), OwnerOnly);
    }
    // Unset, or relative (invalid by the XDG rules): ~/.local/share.
    TEnvGuard home("HOME", QFile::encodeName(dir.path() + QStringLiteral("/home")));
    for (const QByteArray &value : {QByteArray(), QByteArray("relative/data")}) {
        TEnvGuard data("XDG_DATA_HOME", value);
        EXPECT_EQ(AppDataFolder(), FileSystem::WindowsPath(dir.path() + QStringLiteral("/home/.local/share")));
    }
    EXPECT_TRUE(QFileInfo(dir.path() + QStringLiteral("/home/.local/share")).isDir());
}

TEST(RuntimeFolder, FallbackInTheTempFolderMustBeOurOwn)
{
    QTemporaryDir temp;
    TEnvGuard tmpdir("TMPDIR", QFile::encodeName(temp.path()));
    auto runtime = TEnvGuard::Unset("XDG_RUNTIME_DIR");
    // The effective user id ends the name, for example pelmar-1000, so users who share a temp
    // folder do not meet in one folder.
    const QString expected = temp.path() + QStringLiteral("/pelmar-%1").arg(::geteuid());
    EXPECT_EQ(RuntimeFolder(), expected);
    EXPECT_EQ(QFileInfo(expected).permissions(), OwnerOnly);

    // Opened to others by someone: not a safe place for locks and sockets.
    ASSERT_TRUE(QFile::setPermissions(expected, OwnerOnly | QFile::WriteOther | QFile::ReadOther | QFile::ExeOther));
    EXPECT_TRUE(RuntimeFolder().isEmpty());
    // The name has to be free before the link can be made.
    QDir().rmdir(expected);
    // The link leads to a folder that is our own and private, so only noticing the link itself can
    // cause the refusal.
    ASSERT_TRUE(QFile::link(temp.path(), expected)); // a symbolic link planted there
    EXPECT_TRUE(RuntimeFolder().isEmpty());
}

TEST(RuntimeFolder, ARuntimeFolderThatCannotHoldOursFallsBackToTheTempFolder)
{
    // Set but of no use (a file, a folder nobody may write in such as /proc):
    // without a folder the updater could take no lock and would end at once,
    // silently, every time.
    QTemporaryDir temp;
    TEnvGuard tmpdir("TMPDIR", QFile::encodeName(temp.path()));
    const QString file = temp.path() + QStringLiteral("/not-a-folder");
    QFile(file).open(QIODevice::WriteOnly);
    const QString expected = temp.path() + QStringLiteral("/pelmar-%1").arg(::geteuid());
    // The second path lies below a plain file, so it cannot be created whatever rights the user
    // has.
    for (const QString &runtime : {file, file + QStringLiteral("/below")}) {
        TEnvGuard guard("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        EXPECT_EQ(RuntimeFolder(), expected) << runtime.toStdString();
    }
}

TEST(RuntimeFolder, FileNamesAreEscapedDistinctAndShort)
{
    // The percent sign is escaped too, so an escaped name cannot be confused with a literal one.
    // Other characters become their UTF-8 bytes, and the empty name still gets a usable file name.
    const struct {
        const char *name;
        const char *file;
    } cases[] = {
        {"Pelmar Soft Mutex: updater", "Pelmar%20Soft%20Mutex%3A%20updater"},
        {"a/b\\c", "a%2Fb%5Cc"},
        {"..", "%2E%2E"},
        {"100%", "100%25"},
        {"Ж", "%D0%96"},
        {"", "%00"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RuntimeFileName(QString::fromUtf8(c.name)), QString::fromLatin1(c.file)) << c.name;

    const QString longA = QString(200, QLatin1Char('x')) + QLatin1Char('a');
    const QString longB = QString(200, QLatin1Char('x')) + QLatin1Char('b');
    // The two names differ only in character 201, so shortening them by cutting alone would make
    // them equal.
    EXPECT_LE(RuntimeFileName(longA).size(), 56);
    EXPECT_NE(RuntimeFileName(longA), RuntimeFileName(longB));
    EXPECT_NE(RuntimeFileName(QStringLiteral("Name")), RuntimeFileName(QStringLiteral("name")));
}

TEST(LocalTimeZone, PinsAnUnsetZoneToTheSystemFileOnly)
{
    {
        TEnvGuard zone("TZ", "Europe/Moscow");
        PinLocalTimeZone();
        EXPECT_EQ(qgetenv("TZ"), QByteArray("Europe/Moscow"));
    }
    // Pinning writes to TZ itself; this guard also undoes that when the test ends.
    auto unset = TEnvGuard::Unset("TZ");
    const QDateTime before = QDateTime::fromMSecsSinceEpoch(1700000000123LL);
    PinLocalTimeZone();
    EXPECT_EQ(qgetenv("TZ"), QByteArray(":/etc/localtime"));
    // The same zone as before: local readings do not move.
    const QDateTime after = QDateTime::fromMSecsSinceEpoch(1700000000123LL);
    EXPECT_EQ(after.date(), before.date());
    EXPECT_EQ(after.time(), before.time());
}
