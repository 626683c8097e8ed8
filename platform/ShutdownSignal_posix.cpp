#include "platform/ShutdownSignal.h"

#include "platform/AbortRequest.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <iterator>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace platform {

namespace {

// The write end of the self-pipe, for the signal handler: the one thing a
// handler may safely touch.
std::atomic<int> g_writeFd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void onShutdownSignal(int signalNumber)
{
    const int saved = errno;
    // First the request, so that whatever the main thread is blocked in
    // (a transfer, a wait) ends without the event loop.
    RequestAbort(signalNumber);
    const int fd = g_writeFd.load();
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signalNumber);
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = saved;
}

constexpr int ShutdownSignals[] = {SIGTERM, SIGINT, SIGHUP};

sigset_t shutdownSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signalNumber : ShutdownSignals)
        sigaddset(&set, signalNumber);
    return set;
}

} // namespace

struct TShutdownSignal::Impl {
    int readFd = -1;
    int writeFd = -1;
    QSocketNotifier *notifier = nullptr;
    struct sigaction previous[std::size(ShutdownSignals)] = {};
};

TShutdownSignal::Impl *TShutdownSignal::install(TShutdownSignal *owner)
{
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0)
        return nullptr;
    int expected = -1;
    if (!g_writeFd.compare_exchange_strong(expected, fds[1])) {
        ::close(fds[0]);
        ::close(fds[1]);
        return nullptr;
    }
    auto *impl = new Impl;
    impl->readFd = fds[0];
    impl->writeFd = fds[1];
    impl->notifier = new QSocketNotifier(impl->readFd, QSocketNotifier::Read, owner);
    const int readFd = impl->readFd;
    QObject::connect(impl->notifier, &QSocketNotifier::activated, owner, [owner, readFd] {
        unsigned char buffer[64];
        ssize_t n;
        while ((n = ::read(readFd, buffer, sizeof buffer)) > 0)
            for (ssize_t i = 0; i < n; ++i)
                owner->deliver(buffer[i]);
    });

    struct sigaction action = {};
    action.sa_handler = onShutdownSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(ShutdownSignals); ++i) {
        // One ignored from the start stays ignored: "nohup updater &" or the
        // background of a script asked the process to outlive the terminal
        // or a Ctrl+C meant for someone else.
        if (::sigaction(ShutdownSignals[i], nullptr, &impl->previous[i]) == 0
            && impl->previous[i].sa_handler == SIG_IGN)
            continue;
        ::sigaction(ShutdownSignals[i], &action, nullptr);
    }
    // What HoldSignals kept back arrives now, at the handler.
    const sigset_t held = shutdownSignals();
    ::pthread_sigmask(SIG_UNBLOCK, &held, nullptr);
    return impl;
}

void TShutdownSignal::IgnoreSignals()
{
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (int signalNumber : ShutdownSignals)
        ::sigaction(signalNumber, &ignore, nullptr);
}

void TShutdownSignal::IgnoreBrokenPipe()
{
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
}

void TShutdownSignal::HoldSignals()
{
    const sigset_t held = shutdownSignals();
    ::pthread_sigmask(SIG_BLOCK, &held, nullptr);
}

void TShutdownSignal::ImplDeleter::operator()(Impl *impl) const
{
    for (size_t i = 0; i < std::size(ShutdownSignals); ++i) {
        // Ignored already (IgnoreSignals): putting the previous default back
        // would open a moment in which a signal ends the process.
        struct sigaction current = {};
        if (::sigaction(ShutdownSignals[i], nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
            continue;
        ::sigaction(ShutdownSignals[i], &impl->previous[i], nullptr);
    }
    g_writeFd.store(-1);
    delete impl->notifier;
    ::close(impl->readFd);
    ::close(impl->writeFd);
    delete impl;
}

} // namespace platform
