#include "platform/AbortRequest.h"
#include "platform/AbortRequest_posix.h"

#include "base/Exception.h"

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

std::atomic<int> g_signal{0};
std::atomic<int> g_holds{0};
static_assert(std::atomic<int>::is_always_lock_free);
thread_local int t_shields = 0;
// Taken by the first thread that raises, whichever it is: a request on a
// worker thread (a job's status poll) is learnt there first.
std::mutex g_noticeLock;
std::function<void()> g_notice;

// A pipe made once, before any signal handler can need it: its read end is
// the wake descriptor, its write end gets one byte per request.
struct TWakePipe {
    int fds[2] = {-1, -1};
    TWakePipe()
    {
        if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0)
            fds[0] = fds[1] = -1;
    }
};

TWakePipe &wakePipe()
{
    static TWakePipe pipe;
    return pipe;
}

// Made at load time, so the signal handler never runs the constructor.
[[maybe_unused]] const TWakePipe &g_madeEarly = wakePipe();

} // namespace

void RequestAbort(int signalNumber) noexcept
{
    int expected = 0;
    g_signal.compare_exchange_strong(expected, signalNumber > 0 ? signalNumber : -1);
    const int fd = wakePipe().fds[1];
    if (fd >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
}

bool AbortRequested() noexcept
{
    return g_signal.load() != 0;
}

int AbortSignal() noexcept
{
    const int value = g_signal.load();
    return value > 0 ? value : 0;
}

bool AbortPending() noexcept
{
    return AbortRequested() && t_shields == 0;
}

void CheckAbort()
{
    if (!AbortPending())
        return;
    std::function<void()> notice;
    {
        std::lock_guard lock(g_noticeLock);
        notice = std::exchange(g_notice, nullptr);
    }
    if (notice)
        notice();
    throw EAbort();
}

void SetAbortNotice(std::function<void()> notice)
{
    std::lock_guard lock(g_noticeLock);
    g_notice = std::move(notice);
}

TAbortShield::TAbortShield() noexcept
{
    ++t_shields;
}

TAbortShield::~TAbortShield()
{
    --t_shields;
}

bool AbortShielded() noexcept
{
    return t_shields > 0;
}

void StartAbortWatchdog(int graceMs, std::function<void()> lastWords)
{
    const int fd = posix::AbortWakeFd();
    if (fd < 0)
        return;
    std::thread([fd, graceMs, lastWords = std::move(lastWords)] {
        for (;;) {
            pollfd pfd{fd, POLLIN, 0};
            if (::poll(&pfd, 1, -1) > 0 && AbortRequested())
                break;
        }
        using Clock = std::chrono::steady_clock;
        constexpr auto Step = std::chrono::milliseconds(10);
        auto deadline = Clock::now() + std::chrono::milliseconds(graceMs);
        while (Clock::now() < deadline) {
            std::this_thread::sleep_for(Step);
            if (g_holds.load() == 0)
                continue;
            while (g_holds.load() > 0)
                std::this_thread::sleep_for(Step);
            deadline = Clock::now() + std::chrono::milliseconds(graceMs);
        }
        if (lastWords)
            lastWords();
        ::_exit(128 + AbortSignal());
    }).detach();
}

TWatchdogHold::TWatchdogHold() noexcept
{
    ++g_holds;
}

TWatchdogHold::~TWatchdogHold()
{
    --g_holds;
}

void ClearAbortRequest() noexcept
{
    g_signal.store(0);
    // Drained, so that waits block again.
    const int fd = wakePipe().fds[0];
    char buffer[64];
    if (fd >= 0)
        while (::read(fd, buffer, sizeof buffer) > 0) {
        }
}

namespace posix {

int AbortWakeFd() noexcept
{
    return wakePipe().fds[0];
}

} // namespace posix
} // namespace platform
