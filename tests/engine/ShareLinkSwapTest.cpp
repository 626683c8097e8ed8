// The share engine while a folder of the program tree turns into a symbolic
// link to an outside folder: whenever it happens, nothing outside changes.
#include "LinkSwap.h"

#include "common/Log.h"
#include "params/UpdaterParams.h"
#include "updater/engine/Journal.h"
#include "updater/engine/JournalRecovery.h"
#include "updater/engine/UpdateFromShare.h"

using enginetest::FixedTime;
using enginetest::RunWithSwap;
using enginetest::TLinkSwap;
using enginetest::TSwapMoment;
using enginetest::TTree;
using platform::FileOp;

namespace {

const char *const Description =
    "<RESOURCELIST><RESOURCE>"
    "<RESOURCE NAME='CLIENT' REQUIRED='1'><ITEM><ITEM PATH='*.exe'/><ITEM PATH='bin\\*.dll'/>"
    "<ITEM PATH='bin\\deep\\*.dll'/></ITEM></RESOURCE>"
    "</RESOURCE></RESOURCELIST>";

class ShareLinkSwapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitLog();
        if (!TUpdaterParams::Assigned())
            TUpdaterParams::Init();
        UpdaterParams().SetResData(QString::fromUtf8(Description));
    }
    void TearDown() override { UpdaterParams().SetResData(DefaultResourceList()); }

    // Changed, new and removed files in bin (and below it), and one at the top.
    struct TTrial {
        TTree share, program;
        TLinkSwap swap{program, QStringLiteral("bin")};
        TTrial()
        {
            share.Write("servintf.dll", "library");
            share.Write("main.exe", "main 2", FixedTime(10));
            program.Write("main.exe", "main 1");
            for (const char *name : {"bin/a.dll", "bin/b.dll", "bin/deep/d.dll"}) {
                share.Write(name, QByteArray(name) + " 2", FixedTime(10));
                program.Write(name, QByteArray(name) + " 1");
            }
            share.Write("bin/new.dll", "new", FixedTime(10));
            program.Write("bin/gone.dll", "not on the share");
        }
        // True when the run ended without an error.
        bool Run(const TSwapMoment &moment, int *operations = nullptr)
        {
            TUpdateFromShare engine(share.Path(), false, program.Path());
            engine.SetWaitProc([](int) {});
            bool done = true;
            const int seen = RunWithSwap(swap, moment, [&] {
                try {
                    engine.UpdateFiles({QStringLiteral("CLIENT")});
                } catch (const std::exception &) {
                    done = false;
                }
            });
            if (operations)
                *operations = seen;
            return done;
        }
    };
};

bool inBin(const QString &path)
{
    return path.contains(QStringLiteral("/bin/"));
}

} // namespace

TEST_F(ShareLinkSwapTest, ASwapBeforeAnyFileOperationOfTheRunChangesNothingOutside)
{
    int operations = 0;
    {
        TTrial dry;
        ASSERT_TRUE(dry.Run({.Nth = -1}, &operations));
        ASSERT_EQ(dry.program.Read("bin/deep/d.dll"), "bin/deep/d.dll 2");
    }
    ASSERT_GT(operations, 10);
    // 50 moments spread over the whole run, from the first step to the commit's last deletion.
    constexpr int Trials = 50;
    int refused = 0;
    for (int trial = 0; trial < Trials; ++trial) {
        TTrial t;
        const int nth = trial * operations / Trials;
        refused += t.Run({.Nth = nth}) ? 0 : 1;
        ASSERT_TRUE(t.swap.Swapped()) << nth;
        EXPECT_EQ(t.swap.OutsideChanges(), "") << "swap before operation " << nth << " of " << operations;
    }
    EXPECT_GT(refused, 0); // the link was met, and refused
}

TEST_F(ShareLinkSwapTest, ASwapAtTheCommitTheDeletionOrTheRollbackChangesNothingOutside)
{
    const auto failed = std::make_shared<bool>(false);
    const auto stagedInBin = [](FileOp op, const QString &path) {
        return op == FileOp::Rename && inBin(path) && path.endsWith(QStringLiteral(".~new"));
    };
    const auto movedAsideInBin = [](FileOp op, const QString &path) {
        return op == FileOp::Delete && inBin(path) && path.endsWith(QStringLiteral(".~del"));
    };
    const struct {
        const char *moment;
        TSwapMoment swap;
        bool done;
    } cases[] = {
        // The commit's first rename of a staged copy in bin (each rename asks for both names).
        {"commit", {.Nth = 0, .When = stagedInBin}, false},
        {"deletion phase", {.Nth = 0, .When = movedAsideInBin}, true},
        // main.exe's rename at the commit fails, after bin's renames: the
        // rollback's first rename in bin comes next.
        {"rollback",
         {.Nth = 0,
          .When = [failed](FileOp op, const QString &path) { return *failed && op == FileOp::Rename && inBin(path); },
          .Fail =
              [failed](FileOp op, const QString &path) {
                  const bool fail = op == FileOp::Rename && path.endsWith("main.exe.~new");
                  *failed = *failed || fail;
                  return fail;
              }},
         false},
    };
    for (const auto &c : cases) {
        *failed = false;
        TTrial t;
        EXPECT_EQ(t.Run(c.swap), c.done) << c.moment;
        ASSERT_TRUE(t.swap.Swapped()) << c.moment;
        EXPECT_EQ(t.swap.OutsideChanges(), "") << c.moment;
    }
}

namespace {

// A run cut short after it had moved bin's files aside and staged their new
// content, as its journal tells.
struct TInterruptedRun {
    TTree program;
    TLinkSwap swap{program, QStringLiteral("bin")};
    TInterruptedRun()
    {
        auto journal = TUpdateJournal::Start(program.Path());
        for (const QString name : {"bin/a.dll", "bin/b.dll"}) {
            program.Write(name + ".~del", "old");
            program.Write(name + ".~new", "new");
            journal->RecordChange(program.Path(name + ".~del"), actDelete);
            journal->RecordChange(program.Path(name + ".~new"), actCopy);
        }
    }
    int Recover(int nth)
    {
        return RunWithSwap(swap, {.Nth = nth}, [&] { RecoverInterruptedRun(program.Path()); });
    }
};

} // namespace

TEST_F(ShareLinkSwapTest, ASwapDuringTheRecoveryOfAnInterruptedRunChangesNothingOutside)
{
    const int operations = TInterruptedRun().Recover(-1);
    ASSERT_GE(operations, 4);
    for (int nth = 0; nth < operations; ++nth) {
        TInterruptedRun run;
        run.Recover(nth);
        ASSERT_TRUE(run.swap.Swapped()) << nth;
        EXPECT_EQ(run.swap.OutsideChanges(), "") << "swap before operation " << nth << " of " << operations;
    }
}
