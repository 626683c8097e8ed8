/*
 * Checks a mutex known by name across processes and backed by a lock file. Create returns an
 * object even when the name is already taken, so the tests ask AlreadyExisted or Held to learn who
 * has it, while Exists looks without keeping anything. Destroying the holding object frees the
 * name. The cases that need another process run the test helper, which reports on its output and
 * is let go by closing its input.
 */
#include "platform/NamedMutex.h"

#include "TestEnv.h"

#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

using namespace platform;

namespace {

// Starts the helper holding the mutex and returns its first answer.
QString holdInHelper(QProcess &helper, const QString &name)
{
    helper.start(QStringLiteral(PLATFORM_TEST_HELPER), {QStringLiteral("hold-mutex"), name});
    // A helper that does not start or stays silent for 30 seconds gives a text equal to neither
    // "held" nor "exists", so the caller's comparison fails instead of hanging.
    if (!helper.waitForStarted() || !helper.waitForReadyRead(30000))
        return QStringLiteral("<no answer>");
    return QString::fromUtf8(helper.readLine()).trimmed();
}

} // namespace

TEST(NamedMutex, OneHolderAtATimeWithinTheProcess)
{
    const QString name = QStringLiteral("Pelmar Soft Mutex: updater");
    EXPECT_FALSE(TNamedMutex::Exists(name));
    {
        auto first = TNamedMutex::Create(name, true);
        ASSERT_TRUE(first);
        EXPECT_FALSE(first->AlreadyExisted());
        EXPECT_TRUE(TNamedMutex::Exists(name));

        auto second = TNamedMutex::Create(name, true);
        ASSERT_TRUE(second);
        EXPECT_TRUE(second->AlreadyExisted());
        second.reset(); // closing the second handle does not release the first
        EXPECT_TRUE(TNamedMutex::Exists(name));
        // Names are case-sensitive, as Windows object names are.
        EXPECT_FALSE(TNamedMutex::Exists(QStringLiteral("pelmar soft mutex: updater")));
    }
    EXPECT_FALSE(TNamedMutex::Exists(name));
    auto again = TNamedMutex::Create(name, false);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->Held());
}

TEST(NamedMutex, LockFileIsPrivateAndSafelyNamed)
{
    // The slash, the two dots and the backslash would lead out of the folder if the name were used
    // as a path unchanged.
    const QString name = QStringLiteral("Pelmar Soft Mutex: ClientUpdater_../a\\b");
    auto mutex = TNamedMutex::Create(name, true);
    ASSERT_TRUE(mutex);
    const QFileInfo file(NamedMutexFile(name));
    EXPECT_TRUE(file.exists());
    EXPECT_EQ(file.absolutePath(), qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/pelmar"));
    EXPECT_FALSE(file.fileName().contains(QLatin1Char('/')));
    // Qt reports the owner's rights twice, as Owner and as User, when the owner is the current
    // user; together this is mode 0600.
    EXPECT_EQ(file.permissions(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
}

TEST(NamedMutex, AnotherProcessHoldsItUntilItEnds)
{
    const QString name = QStringLiteral("Pelmar Soft Mutex: ClientUpdater_X");
    QProcess helper;
    ASSERT_EQ(holdInHelper(helper, name), QStringLiteral("held"));
    EXPECT_TRUE(TNamedMutex::Exists(name));
    auto mine = TNamedMutex::Create(name, true);
    ASSERT_TRUE(mine);
    EXPECT_TRUE(mine->AlreadyExisted());
    // Given up before the kill, so that the check after it depends on the helper alone.
    mine.reset();

    // Killed, not ended in order: the system still releases it.
    helper.kill();
    // kill only sends the signal; the lock is certain to be gone only once the process has ended.
    ASSERT_TRUE(helper.waitForFinished(30000));
    EXPECT_FALSE(TNamedMutex::Exists(name));

    auto now = TNamedMutex::Create(name, true);
    ASSERT_TRUE(now);
    EXPECT_FALSE(now->AlreadyExisted());
    QProcess late;
    EXPECT_EQ(holdInHelper(late, name), QStringLiteral("exists"));
    late.closeWriteChannel();
    EXPECT_TRUE(late.waitForFinished(30000));
}

TEST(NamedMutex, ProgramsStartedByTheHolderDoNotInheritIt)
{
    const QString name = QStringLiteral("Pelmar Soft Mutex: inherited");
    auto mutex = TNamedMutex::Create(name, true);
    ASSERT_TRUE(mutex && mutex->Held());
    QProcess child;
    child.start(QStringLiteral(PLATFORM_TEST_HELPER), {QStringLiteral("wait-stdin")});
    ASSERT_TRUE(child.waitForStarted());
    // The child still runs at this point, because its input is open.
    mutex.reset();
    // Had the child inherited the lock, the name would still be held.
    EXPECT_FALSE(TNamedMutex::Exists(name));
    child.closeWriteChannel();
    EXPECT_TRUE(child.waitForFinished(30000));
}
