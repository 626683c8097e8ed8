// A share update killed at every step it takes: a child process runs it and
// dies by SIGKILL just before its n-th file operation (journal writes
// included), for every n until a run gets through. Each time, the recovery
// must leave exactly the old tree or exactly the new one.
#include "EngineFixture.h"

#include "common/Log.h"
#include "params/UpdaterParams.h"
#include "support/ScriptedUserInterface.h"
#include "updater/engine/Journal.h"
#include "updater/engine/JournalRecovery.h"
#include "updater/engine/UpdateFromShare.h"
#include "updater/engine/UpdaterTransaction.h"

#include <QFile>

#include <optional>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using enginetest::FixedTime;
using enginetest::TTree;
using platform::FileOp;

namespace {

using TFiles = QMap<QString, QByteArray>;

enum class TEnd { Killed, Succeeded, Failed };

class JournalCrashTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitLog();
        if (!TUpdaterParams::Assigned())
            TUpdaterParams::Init();
        UpdaterParams().SetResData(QStringLiteral(
            "<RESOURCELIST><RESOURCE><RESOURCE NAME='CLIENT' REQUIRED='1'><ITEM><ITEM PATH='*.exe'/>"
            "<ITEM PATH='*.dll'/><ITEM PATH='bin\\*.dll'/></ITEM></RESOURCE></RESOURCE></RESOURCELIST>"));
        // Changed (one of them read-only), unchanged, new and removed files,
        // at the top and in a subfolder.
        share.Write("servintf.dll", "library", FixedTime(10));
        share.Write("MainController.exe", "client 2", FixedTime(10));
        share.Write("a.dll", "new a", FixedTime(10));
        share.Write("b.dll", "new b, longer", FixedTime(10));
        share.Write("same.dll", "same");
        share.Write("new.dll", "added", FixedTime(10));
        share.Write("bin/c.dll", "new c", FixedTime(10));
        share.Write("bin/d.dll", "added d", FixedTime(10));
        oldTree = {{"MainController.exe", "client 1"}, {"a.dll", "old a"}, {"b.dll", "old b"},
                   {"same.dll", "same"},               {"gone.dll", "retired"}, {"bin/c.dll", "old c"}};
        newTree = share.Snapshot();
    }
    void TearDown() override
    {
        TUpdaterTransaction::SetProgramFolder(QString());
        UpdaterParams().SetResData(DefaultResourceList());
    }

    std::unique_ptr<TTree> OldProgram() const
    {
        auto program = std::make_unique<TTree>();
        for (auto it = oldTree.begin(); it != oldTree.end(); ++it)
            program->Write(it.key(), it.value());
        QFile::setPermissions(program->Path("a.dll"), QFile::ReadOwner);
        return program;
    }

    // Runs the update of program in a child that is killed just before its
    // n-th file operation; fault makes operations fail as well. With
    // inRemoval the old files are removed after the update, as after the
    // client's start, and only the operations of that removal count.
    TEnd RunKilledAt(int n, const TTree &program, const platform::FileSystem::FaultHook &fault, bool inRemoval = false)
    {
        TUpdaterTransaction::SetProgramFolder(program.Path());
        const pid_t pid = ::fork();
        if (pid == 0) {
            int calls = 0;
            bool counting = !inRemoval;
            platform::FileSystem::SetFaultHook([&calls, &counting, n, fault](FileOp op, const QString &path) {
                if (counting && ++calls == n)
                    ::raise(SIGKILL);
                return fault && fault(op, path);
            });
            int code = 0;
            try {
                std::optional<TOldFilesRemoval> removal;
                if (inRemoval)
                    removal.emplace();
                auto engine = std::make_shared<TUpdateFromShare>(share.Path(), false, program.Path());
                engine->SetWaitProc([](int) {});
                engine->UpdateFiles({"CLIENT"});
                counting = true;
            } catch (...) {
                code = 1;
            }
            ::_exit(code);
        }
        int status = 0;
        EXPECT_EQ(::waitpid(pid, &status, 0), pid);
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            return TEnd::Killed;
        EXPECT_TRUE(WIFEXITED(status));
        return WEXITSTATUS(status) == 0 ? TEnd::Succeeded : TEnd::Failed;
    }

    // How many writes and syncs of the journal an uninterrupted run makes.
    int JournalWritesOfARun()
    {
        auto program = OldProgram();
        TUpdaterTransaction::SetProgramFolder(program->Path());
        const pid_t pid = ::fork();
        if (pid == 0) {
            int writes = 0;
            platform::FileSystem::SetFaultHook([&writes](FileOp op, const QString &path) {
                writes += op == FileOp::Write && path.contains(QStringLiteral("/Journal/"));
                return false;
            });
            auto engine = std::make_shared<TUpdateFromShare>(share.Path(), false, program->Path());
            engine->SetWaitProc([](int) {});
            try {
                engine->UpdateFiles({"CLIENT"});
            } catch (...) {
                ::_exit(255);
            }
            ::_exit(writes);
        }
        int status = 0;
        EXPECT_EQ(::waitpid(pid, &status, 0), pid);
        return WIFEXITED(status) && WEXITSTATUS(status) != 255 ? WEXITSTATUS(status) : -1;
    }

    // Kills a run before each of its file operations in turn, until one gets
    // through: each time the recovery must leave the old tree or the new one.
    void KillAtEveryStep(const platform::FileSystem::FaultHook &fault);

    static TFiles WithoutStaged(TFiles files)
    {
        files.removeIf([](auto it) { return it.key().endsWith(QStringLiteral(".~new")); });
        return files;
    }

    TScriptedUserInterface ui;
    TTree share;
    TFiles oldTree, newTree;
};

} // namespace

TEST_F(JournalCrashTest, KilledAtAnyStepTheRunEndsOldOrNew)
{
    KillAtEveryStep(nullptr);
}

TEST_F(JournalCrashTest, KilledAtAnyStepOfARunWithoutTheExchangeEndsOldOrNew)
{
    // A file system that cannot exchange names: each old file is moved aside
    // in the commit.
    KillAtEveryStep([](FileOp op, const QString &) { return op == FileOp::Exchange; });
}

TEST_F(JournalCrashTest, KilledAtAnyStepOfTheRemovalAfterTheClientStartTheNextStartEndsNew)
{
    // The update has happened; its old files are still to go. Wherever the
    // removal is cut short, the next start finishes it and never rolls back.
    int n = 1, completed = 0;
    for (;; ++n) {
        ASSERT_LT(n, 1000) << "the removal never got through";
        auto program = OldProgram();
        const TEnd end = RunKilledAt(n, *program, nullptr, true);
        EXPECT_NE(end, TEnd::Failed);
        if (end == TEnd::Killed) {
            EXPECT_EQ(RecoverInterruptedRun(program->Path()), TRecoveryResult::Completed) << "killed before operation " << n;
            ++completed;
        }
        EXPECT_EQ(program->Snapshot(), newTree) << "killed before operation " << n;
        EXPECT_FALSE(platform::FileSystem::FileExists(TUpdateJournal::FileFor(program->Path())));
        if (end != TEnd::Killed)
            break;
    }
    // The old files of a.dll, b.dll, MainController.exe, bin/c.dll and gone.dll.
    EXPECT_GE(completed, 5);
}

void JournalCrashTest::KillAtEveryStep(const platform::FileSystem::FaultHook &fault)
{
    int oldOutcomes = 0, newOutcomes = 0, n = 1;
    for (;; ++n) {
        ASSERT_LT(n, 1000) << "the run never got through";
        auto program = OldProgram();
        const TEnd end = RunKilledAt(n, *program, fault);
        if (end != TEnd::Killed) {
            EXPECT_EQ(end, TEnd::Succeeded);
            EXPECT_EQ(program->Snapshot(), newTree);
            break;
        }
        RecoverInterruptedRun(program->Path());
        const TFiles after = program->Snapshot();
        if (after == oldTree)
            ++oldOutcomes;
        else if (after == newTree)
            ++newOutcomes;
        else
            ADD_FAILURE() << "killed before operation " << n << ": neither the old tree nor the new one:\n"
                          << QStringList(after.keys()).join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(platform::FileSystem::FileExists(TUpdateJournal::FileFor(program->Path())));
    }
    // Both ways out were taken: rolled back, and completed in the deletion phase.
    EXPECT_GT(oldOutcomes, 10);
    EXPECT_GT(newOutcomes, 0);
    std::printf("[   INFO   ] %d crash points: %d rolled back, %d completed\n", n - 1, oldOutcomes, newOutcomes);
}

TEST_F(JournalCrashTest, KilledDuringTheRollbackOfAFailedCommitTheOldTreeComesBack)
{
    // The last staged file cannot move into place: six targets are in place
    // and the run rolls them back.
    const auto fault = [](FileOp op, const QString &path) {
        return op == FileOp::Rename && path.endsWith(QStringLiteral("servintf.dll.~new"));
    };
    int n = 1;
    for (;; ++n) {
        ASSERT_LT(n, 1000) << "the run never got through";
        auto program = OldProgram();
        const TEnd end = RunKilledAt(n, *program, fault);
        if (end != TEnd::Killed) {
            EXPECT_EQ(end, TEnd::Failed);
            EXPECT_EQ(WithoutStaged(program->Snapshot()), oldTree);
            break;
        }
        RecoverInterruptedRun(program->Path());
        // A run that had ended its rollback keeps its staged copies for the next one.
        EXPECT_EQ(WithoutStaged(program->Snapshot()), oldTree) << "killed before operation " << n;
    }
    EXPECT_GT(n, 40);
}

TEST_F(JournalCrashTest, KilledAtAnyStepOfARunWhoseOldFileStaysTheNextStartEndsNew)
{
    // The old b.dll, which the exchange leaves as b.dll.~new, cannot be
    // removed in the run: the commit goes forward and hands it on through the
    // journal. The next start removes it, whether the run was cut short or not.
    const auto fault = [](FileOp op, const QString &path) {
        return op == FileOp::Delete && path.endsWith(QStringLiteral("b.dll.~new"));
    };
    int n = 1, newOutcomes = 0;
    for (;; ++n) {
        ASSERT_LT(n, 1000) << "the run never got through";
        auto program = OldProgram();
        const TEnd end = RunKilledAt(n, *program, fault);
        if (end != TEnd::Killed) {
            EXPECT_EQ(end, TEnd::Succeeded);
            TFiles withLeftover = newTree;
            withLeftover.insert("b.dll.~new", "old b");
            EXPECT_EQ(program->Snapshot(), withLeftover);
            EXPECT_TRUE(platform::FileSystem::FileExists(TUpdateJournal::FileFor(program->Path())));
        }
        RecoverInterruptedRun(program->Path());
        const TFiles after = program->Snapshot();
        if (after == newTree)
            ++newOutcomes;
        else
            EXPECT_EQ(after, oldTree) << "killed before operation " << n;
        EXPECT_FALSE(platform::FileSystem::FileExists(TUpdateJournal::FileFor(program->Path())));
        if (end != TEnd::Killed)
            break;
    }
    EXPECT_GT(newOutcomes, 1);
}

TEST_F(JournalCrashTest, JournalThatCannotBeWrittenAtAnyOfItsWritesAndKilledAtAnyStepEndsOldOrNew)
{
    // The k-th write or sync of the journal fails, and every one after it:
    // the run fails or goes on as the failing record says, and a kill at
    // any step of it must still leave the old tree or the new one.
    const int journalWrites = JournalWritesOfARun();
    ASSERT_GT(journalWrites, 3);
    for (int k = 1;; ++k) {
        for (int n = 1;; ++n) {
            ASSERT_LT(n, 1000) << "the run never got through";
            auto program = OldProgram();
            auto writes = std::make_shared<int>(0);
            const auto fault = [writes, k](FileOp op, const QString &path) {
                return op == FileOp::Write && path.contains(QStringLiteral("/Journal/")) && ++*writes >= k;
            };
            const TEnd end = RunKilledAt(n, *program, fault);
            if (end != TEnd::Killed) {
                EXPECT_TRUE(WithoutStaged(program->Snapshot()) == oldTree || program->Snapshot() == newTree) << "k " << k;
                break;
            }
            RecoverInterruptedRun(program->Path());
            const TFiles after = program->Snapshot();
            if (after != oldTree && after != newTree)
                ADD_FAILURE() << "journal write " << k << " failing, killed before operation " << n
                              << ": neither the old tree nor the new one:\n"
                              << QStringList(after.keys()).join(QLatin1Char('\n')).toStdString();
            EXPECT_FALSE(platform::FileSystem::FileExists(TUpdateJournal::FileFor(program->Path())));
        }
        if (k > journalWrites)
            break;
    }
}

TEST_F(JournalCrashTest, KilledAtAnyStepOfARunThatMovesALeftoverAsideAgainEndsOldOrNew)
{
    // An earlier run could not remove the old b.dll (b.dll.~new after the
    // exchange) and handed it on. The next run cannot either at its start,
    // then changes b.dll again and so stages it under that very name; killed
    // at any step, it must end with the tree it began from or the new one,
    // and never without b.dll.
    const auto keepOld = [](FileOp op, const QString &path) {
        return op == FileOp::Delete && path.endsWith(QStringLiteral("b.dll.~new"));
    };
    const TFiles firstTree = newTree;
    share.Write("b.dll", "newer b", FixedTime(20));
    const TFiles secondTree = share.Snapshot();
    int n = 1;
    for (;; ++n) {
        ASSERT_LT(n, 1000) << "the run never got through";
        auto program = OldProgram();
        // The first run, whose old b.dll stays behind.
        share.Write("b.dll", "new b, longer", FixedTime(10));
        ASSERT_EQ(RunKilledAt(0, *program, keepOld), TEnd::Succeeded);
        share.Write("b.dll", "newer b", FixedTime(20));
        // The old file still holds out when the second run starts, and
        // gives way when that run stages b.dll.
        auto attempts = std::make_shared<int>(0);
        const TEnd end = RunKilledAt(n, *program, [attempts](FileOp op, const QString &path) {
            return op == FileOp::Delete && path.endsWith(QStringLiteral("b.dll.~new")) && ++*attempts == 1;
        });
        RecoverInterruptedRun(program->Path());
        const TFiles after = program->Snapshot();
        TFiles firstWithLeftover = firstTree;
        firstWithLeftover.insert("b.dll.~new", "old b");
        if (after != firstTree && after != firstWithLeftover && after != secondTree)
            ADD_FAILURE() << "killed before operation " << n << ": neither the tree before the run nor the new one:\n"
                          << QStringList(after.keys()).join(QLatin1Char('\n')).toStdString();
        if (end != TEnd::Killed)
            break;
    }
    EXPECT_GT(n, 10);
}

TEST_F(JournalCrashTest, KilledAtAnyStepOfARunThatTurnsFoldersIntoFilesAndBackTheRunEndsOldOrNew)
{
    // help is a folder that becomes a file, tools a file that becomes a
    // folder, extra\more a new folder: folders count as much as files.
    UpdaterParams().SetResData(QStringLiteral(
        "<RESOURCELIST><RESOURCE><RESOURCE NAME='CLIENT' REQUIRED='1'><ITEM><ITEM PATH='*.exe'/><ITEM PATH='help'/>"
        "<ITEM PATH='help\\*.htm'/><ITEM PATH='tools'/><ITEM PATH='tools\\*.htm'/><ITEM PATH='extra\\more\\*.htm'/></ITEM></RESOURCE></RESOURCE></RESOURCELIST>"));
    TTree from;
    from.Write("servintf.dll", "library");
    from.Write("MainController.exe", "client 2", FixedTime(10));
    from.Write("help", "help file", FixedTime(10));
    from.Write("tools/t.htm", "tools page", FixedTime(10));
    from.Write("extra/more/x.htm", "new page", FixedTime(10));
    const TFiles oldFiles = {{"MainController.exe", "client 1"}, {"help/a.htm", "old page"}, {"tools", "tools file"}};
    const TFiles newFiles = {
        {"MainController.exe", "client 2"}, {"help", "help file"}, {"tools/t.htm", "tools page"}, {"extra/more/x.htm", "new page"}};
    const auto picture = [](const TTree &tree) {
        TFiles files = tree.Snapshot();
        QDirIterator it(tree.Path(), QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.insert(QDir(tree.Path()).relativeFilePath(it.next()) + "/", QByteArray());
        return files;
    };
    TFiles oldPicture = oldFiles, newPicture = newFiles;
    oldPicture.insert("help/", QByteArray());
    newPicture.insert("tools/", QByteArray());
    newPicture.insert("extra/", QByteArray());
    newPicture.insert("extra/more/", QByteArray());
    int oldOutcomes = 0, newOutcomes = 0, n = 1;
    for (;; ++n) {
        ASSERT_LT(n, 1000) << "the run never got through";
        TTree program;
        for (auto it = oldFiles.begin(); it != oldFiles.end(); ++it)
            program.Write(it.key(), it.value());
        TUpdaterTransaction::SetProgramFolder(program.Path());
        const pid_t pid = ::fork();
        if (pid == 0) {
            int calls = 0;
            platform::FileSystem::SetFaultHook([&calls, n](FileOp, const QString &) {
                if (++calls == n)
                    ::raise(SIGKILL);
                return false;
            });
            auto engine = std::make_shared<TUpdateFromShare>(from.Path(), false, program.Path());
            engine->SetWaitProc([](int) {});
            try {
                engine->UpdateFiles({"CLIENT"});
            } catch (...) {
                ::_exit(1);
            }
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        if (!killed) {
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            EXPECT_EQ(picture(program), newPicture);
            break;
        }
        RecoverInterruptedRun(program.Path());
        const TFiles after = picture(program);
        oldOutcomes += after == oldPicture;
        newOutcomes += after == newPicture;
        if (after != oldPicture && after != newPicture)
            ADD_FAILURE() << "killed before operation " << n << ": neither the old tree nor the new one:\n"
                          << QStringList(after.keys()).join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(platform::FileSystem::FileExists(TUpdateJournal::FileFor(program.Path())));
    }
    EXPECT_GT(oldOutcomes, 5);
    EXPECT_GT(newOutcomes, 0);
}
