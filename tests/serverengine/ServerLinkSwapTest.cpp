// The server engine while a folder of the program tree turns into a symbolic
// link to an outside folder: whenever it happens, nothing outside changes.
#include "ServerEngineFixture.h"

#include "engine/LinkSwap.h"

using namespace serverenginetest;
using enginetest::RunWithSwap;
using enginetest::TLinkSwap;
using enginetest::TSwapMoment;
using platform::FileOp;

namespace {

class ServerLinkSwapTest : public ServerEngineTest {
protected:
    void SetUp() override
    {
        ServerEngineTest::SetUp();
        MakeDifferentTrees(*served, *program);
        served->Write("data/conf.ini", "settings 2", FixedTime(7));
    }

    // A fresh program tree with data/ to swap; true when the run ended without an error.
    bool Run(TLinkSwap *&swap, const TSwapMoment &moment, int *operations = nullptr)
    {
        FSwap.reset(); // the last trial's, while its tree still stands
        program = std::make_unique<TTree>();
        TTree reference;
        MakeDifferentTrees(reference, *program);
        program->Write("data/conf.ini", "settings 1");
        FSwap = std::make_unique<TLinkSwap>(*program, QStringLiteral("data"));
        swap = FSwap.get();
        auto engine = Engine();
        bool done = true;
        const int seen = RunWithSwap(*FSwap, moment, [&] {
            try {
                engine->UpdateFiles(engine->GetResourceNames());
            } catch (const std::exception &) {
                done = false;
            }
        });
        if (operations)
            *operations = seen;
        return done;
    }
    void TearDown() override
    {
        FSwap.reset();
        ServerEngineTest::TearDown();
    }

private:
    std::unique_ptr<TLinkSwap> FSwap;
};

bool inData(const QString &path)
{
    return path.contains(QStringLiteral("/data/"));
}

} // namespace

TEST_F(ServerLinkSwapTest, ASwapBeforeAnyFileOperationOfTheRunChangesNothingOutside)
{
    TLinkSwap *swap = nullptr;
    int operations = 0;
    ASSERT_TRUE(Run(swap, {.Nth = -1}, &operations));
    ASSERT_EQ(program->Read("data/conf.ini"), "settings 2");
    ASSERT_GT(operations, 10);
    constexpr int Trials = 50;
    int refused = 0;
    for (int trial = 0; trial < Trials; ++trial) {
        const int nth = trial * operations / Trials;
        refused += Run(swap, {.Nth = nth}) ? 0 : 1;
        ASSERT_TRUE(swap->Swapped()) << nth;
        EXPECT_EQ(swap->OutsideChanges(), "") << "swap before operation " << nth << " of " << operations;
    }
    EXPECT_GT(refused, 0);
}

TEST_F(ServerLinkSwapTest, ASwapAtTheCommitTheDeletionOrTheRollbackChangesNothingOutside)
{
    const auto failed = std::make_shared<bool>(false);
    const struct {
        const char *moment;
        TSwapMoment swap;
        bool done;
    } cases[] = {
        {"commit",
         {.Nth = 0, .When = [](FileOp op, const QString &path) { return op == FileOp::Rename && inData(path) && path.endsWith(".~new"); }},
         false},
        {"deletion phase",
         {.Nth = 0, .When = [](FileOp op, const QString &path) { return op == FileOp::Delete && inData(path) && path.endsWith(".~del"); }},
         true},
        // The last staged copy's rename at the commit fails, after data's
        // renames: the rollback's first rename in data comes next.
        {"rollback",
         {.Nth = 0,
          .When = [failed](FileOp op, const QString &path) { return *failed && op == FileOp::Rename && inData(path); },
          .Fail =
              [failed](FileOp op, const QString &path) {
                  const bool fail = op == FileOp::Rename && path.endsWith("new.dll.~new");
                  *failed = *failed || fail;
                  return fail;
              }},
         false},
    };
    for (const auto &c : cases) {
        *failed = false;
        TLinkSwap *swap = nullptr;
        EXPECT_EQ(Run(swap, c.swap), c.done) << c.moment;
        ASSERT_TRUE(swap->Swapped()) << c.moment;
        EXPECT_EQ(swap->OutsideChanges(), "") << c.moment;
    }
}
