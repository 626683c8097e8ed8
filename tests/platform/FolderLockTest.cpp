// The program folder's own lock: one holder, whatever path leads to the
// folder, free again when the holder goes, and not passed to children.
#include "platform/FolderLock.h"

#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace platform;
using TState = TFolderLock::TState;

TEST(FolderLock, OneHolderPerFolderByAnyPath)
{
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("Client"));
    const QString other = root.filePath(QStringLiteral("Other"));
    ASSERT_TRUE(QDir().mkpath(folder) && QDir().mkpath(other));
    ASSERT_TRUE(QFile::link(folder, root.filePath(QStringLiteral("link"))));

    auto first = TFolderLock::Acquire(folder);
    ASSERT_EQ(first->State(), TState::Held);
    // Another spelling of the same folder: a link, a closing separator, the
    // Windows form with another case.
    for (const QString &path : {root.filePath(QStringLiteral("link")), folder + QLatin1Char('/'),
                                QDir::toNativeSeparators(root.filePath(QStringLiteral("CLIENT"))).replace(QLatin1Char('/'), QLatin1Char('\\'))}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(TFolderLock::Acquire(path)->State(), TState::Busy);
    }
    EXPECT_EQ(TFolderLock::Acquire(other)->State(), TState::Held);
    first.reset();
    EXPECT_EQ(TFolderLock::Acquire(folder)->State(), TState::Held);

    const auto missing = TFolderLock::Acquire(root.filePath(QStringLiteral("gone")));
    EXPECT_EQ(missing->State(), TState::Unavailable);
    EXPECT_FALSE(missing->ErrorText().isEmpty());
}

TEST(FolderLock, ChildrenOfTheHolderDoNotKeepIt)
{
    QTemporaryDir root;
    auto lock = TFolderLock::Acquire(root.path());
    ASSERT_EQ(lock->State(), TState::Held);
    QProcess child;
    child.start(QStringLiteral(PLATFORM_TEST_HELPER), {QStringLiteral("wait-stdin")});
    ASSERT_TRUE(child.waitForStarted());
    lock.reset();
    // Had the child inherited the descriptor, the folder would still be held.
    EXPECT_EQ(TFolderLock::Acquire(root.path())->State(), TState::Held);
    child.closeWriteChannel();
    child.waitForFinished();
}

// The lock file of a group's state folder: one holder, made the group's,
// and never taken through a link planted at its name, which goes.
TEST(FolderLock, LockFileHasOneHolderAndIsNeverALink)
{
    QTemporaryDir root;
    const QString lock = root.filePath(QStringLiteral("lock"));
    auto first = TFolderLock::AcquireFile(lock);
    ASSERT_EQ(first->State(), TState::Held) << first->ErrorText().toStdString();
    EXPECT_EQ(TFolderLock::AcquireFile(lock)->State(), TState::Busy);
    EXPECT_EQ(QFile::permissions(lock) & (QFile::ReadGroup | QFile::WriteGroup), QFile::ReadGroup | QFile::WriteGroup);
    first.reset();
    EXPECT_EQ(TFolderLock::AcquireFile(lock)->State(), TState::Held);

    const QString planted = root.filePath(QStringLiteral("planted"));
    ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("elsewhere")), planted));
    EXPECT_EQ(TFolderLock::AcquireFile(planted)->State(), TState::Held);
    EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("elsewhere"))));
    EXPECT_FALSE(QFileInfo(planted).isSymLink());
}
