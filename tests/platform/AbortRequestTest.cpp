// The abort request ends the platform's waits at once and stops copies;
// a shield keeps it away from the work that must still run.
#include "platform/AbortRequest.h"

#include "TestEnv.h"
#include "base/Exception.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "platform/Process_posix.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

using namespace platform;

namespace {

struct AbortGuard {
    AbortGuard() { ClearAbortRequest(); }
    ~AbortGuard() { ClearAbortRequest(); }
};

// Milliseconds until wait raised EAbort, the request made 200 ms after it began.
qint64 msUntilAborted(const std::function<void()> &wait)
{
    std::thread signaller([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        RequestAbort(SIGTERM);
    });
    QElapsedTimer clock;
    clock.start();
    EXPECT_THROW(wait(), EAbort);
    signaller.join();
    return clock.elapsed();
}

} // namespace

TEST(AbortRequest, EndsTheWaitsForAProcessAndTheSleep)
{
    QProcess child;
    child.start(QStringLiteral(PLATFORM_TEST_HELPER), {QStringLiteral("wait-stdin")});
    ASSERT_TRUE(child.waitForStarted());
    auto handle = Process::OpenProcess(child.processId());
    ASSERT_TRUE(handle);
    const std::pair<const char *, std::function<void()>> waits[] = {
        {"pidfd", [&] { handle->WaitFor(30000); }},
        {"polling", [&] { posix::WaitByPolling(pid_t(child.processId()), 30000); }},
        {"sleep", [] { Process::Sleep(30000); }},
    };
    for (const auto &[name, wait] : waits) {
        SCOPED_TRACE(name);
        AbortGuard guard;
        EXPECT_LT(msUntilAborted(wait), 1500);
        EXPECT_EQ(AbortSignal(), SIGTERM);
        // Made before the wait: it does not begin.
        EXPECT_THROW(wait(), EAbort);
    }
    child.closeWriteChannel();
    EXPECT_TRUE(handle->WaitFor(30000));
    child.waitForFinished();
}

TEST(AbortRequest, TheNoticeRunsOnceOnTheFirstThreadThatRaises)
{
    // A job's status poll runs on a thread of its own and learns of the
    // request before the thread that set the notice does.
    AbortGuard guard;
    std::atomic<int> notices{0};
    std::thread::id noticedOn;
    SetAbortNotice([&] {
        ++notices;
        noticedOn = std::this_thread::get_id();
    });
    RequestAbort(SIGTERM);
    std::thread::id worker;
    std::thread([&] {
        worker = std::this_thread::get_id();
        EXPECT_THROW(CheckAbort(), EAbort);
    }).join();
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(noticedOn, worker);
    EXPECT_THROW(CheckAbort(), EAbort);
    EXPECT_EQ(notices, 1) << "the notice runs once";
    SetAbortNotice({});
}

TEST(AbortRequest, StopsACopyAndLeavesTheShieldedAlone)
{
    AbortGuard guard;
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("a.dll"));
    const QString target = dir.filePath(QStringLiteral("a.dll.~new"));
    QFile f(source);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("data");
    f.close();

    RequestAbort(SIGHUP);
    RequestAbort(SIGTERM); // the first signal is the one kept
    EXPECT_EQ(AbortSignal(), SIGHUP);
    EXPECT_THROW(FileSystem::CopyFile(source, target, false), EAbort);
    EXPECT_FALSE(QFile::exists(target));
    {
        TAbortShield shield;
        EXPECT_TRUE(AbortShielded());
        EXPECT_NO_THROW(CheckAbort());
        EXPECT_TRUE(FileSystem::CopyFile(source, target, false));
        // Shields are per thread.
        bool pendingElsewhere = false;
        std::thread([&] { pendingElsewhere = AbortPending(); }).join();
        EXPECT_TRUE(pendingElsewhere);
    }
    EXPECT_THROW(CheckAbort(), EAbort);
}

TEST(AbortRequest, WatchdogEndsAProcessThatIgnoresTheRequest)
{
    QProcess hung;
    QElapsedTimer clock;
    clock.start();
    hung.start(QStringLiteral(PLATFORM_TEST_HELPER), {QStringLiteral("abort-hang"), QStringLiteral("300")});
    ASSERT_TRUE(hung.waitForFinished(10000)) << "the helper sleeps 30 s unless the watchdog ends it";
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(hung.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(hung.exitCode(), 128 + SIGTERM);
    EXPECT_EQ(hung.readAllStandardOutput(), QByteArray("last words\n"));
}
