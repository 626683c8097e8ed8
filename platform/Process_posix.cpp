#include "platform/Process.h"

#include "platform/AbortRequest.h"
#include "platform/AbortRequest_posix.h"
#include "platform/FileSystem.h"
#include "platform/Process_posix.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

int openPidfd(pid_t pid)
{
#ifdef SYS_pidfd_open
    return int(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

// A zombie still answers kill(pid, 0) but has ended.
bool isZombie(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    FILE *file = std::fopen(path, "re");
    if (!file)
        return false;
    char line[512];
    const bool read = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    if (!read)
        return false;
    // "pid (comm) S ...": the name may hold blanks and parentheses.
    const char *close = std::strrchr(line, ')');
    return close && close[1] == ' ' && close[2] == 'Z';
}

bool processGone(pid_t pid)
{
    if (::kill(pid, 0) != 0 && errno == ESRCH)
        return true;
    return isZombie(pid);
}

// The variables this process set for itself, with the values it was started with.
std::map<std::string, std::optional<std::string>> &ownVariables()
{
    static std::map<std::string, std::optional<std::string>> variables;
    return variables;
}

// This process's environment with the variables it set for itself put back.
std::vector<std::string> startedEnvironment()
{
    std::vector<std::string> result;
    for (char **entry = environ; entry && *entry; ++entry) {
        const std::string text(*entry);
        if (ownVariables().count(text.substr(0, text.find('='))) == 0)
            result.push_back(text);
    }
    for (const auto &[name, original] : ownVariables())
        if (original)
            result.push_back(name + '=' + *original);
    return result;
}

} // namespace

namespace posix {

bool WaitByPolling(pid_t pid, int timeoutMs)
{
    constexpr auto Interval = std::chrono::milliseconds(20);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        CheckAbort();
        if (processGone(pid))
            return true;
        const auto now = Clock::now();
        if (timeoutMs >= 0 && now >= deadline)
            return false;
        auto pause = Interval;
        if (timeoutMs >= 0)
            pause = std::min(pause, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now)
                                        + std::chrono::milliseconds(1));
        std::this_thread::sleep_for(pause);
    }
}

} // namespace posix

std::unique_ptr<TProcessHandle> TProcessHandle::Open(qint64 pid)
{
    if (pid <= 0 || pid > INT_MAX)
        return nullptr;
    const int fd = openPidfd(pid_t(pid));
    if (fd >= 0) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        return std::unique_ptr<TProcessHandle>(new TProcessHandle(pid, fd));
    }
    if (errno != ENOSYS || processGone(pid_t(pid)))
        return nullptr;
    return std::unique_ptr<TProcessHandle>(new TProcessHandle(pid, -1));
}

TProcessHandle::~TProcessHandle()
{
    if (FFd >= 0)
        ::close(FFd);
}

bool TProcessHandle::WaitFor(int timeoutMs)
{
    if (FFd < 0)
        return posix::WaitByPolling(pid_t(FPid), timeoutMs);
    return posix::WaitReadable(FFd, timeoutMs);
}

namespace posix {

bool WaitReadable(int fd, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        CheckAbort();
        int wait = -1;
        if (timeoutMs >= 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            wait = left > 0 ? int(left) : 0;
        }
        // The abort descriptor ends the wait as soon as the request is made.
        pollfd pfd[2] = {{fd, POLLIN, 0}, {AbortPending() ? -1 : AbortWakeFd(), POLLIN, 0}};
        const int rc = ::poll(pfd, 2, wait);
        if (rc > 0 && (pfd[0].revents & (POLLIN | POLLHUP | POLLERR)))
            return true; // a pidfd becomes readable when its process ends
        if (rc > 0)
            continue; // the abort request: raised above
        if (rc == 0)
            return false;
        if (errno != EINTR)
            return false;
    }
}

} // namespace posix

namespace Process {

qint64 CurrentProcessId()
{
    return qint64(::getpid());
}

std::unique_ptr<TProcessHandle> OpenProcess(qint64 pid)
{
    return TProcessHandle::Open(pid);
}

bool ShellExecute(const QString &file, const QString &parameters, const QString &workingDir)
{
    const QByteArray program = QFile::encodeName(FileSystem::NativePath(file));
    std::vector<QByteArray> storage;
    storage.push_back(program);
    for (const QString &arg : CommandLineToArgs(parameters))
        storage.push_back(arg.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &arg : storage)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    std::vector<std::string> environment = startedEnvironment();
    std::vector<char *> envp;
    for (std::string &entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A pipe or socket the program held would keep whoever reads this
    // process's output, or talks to it, waiting until the program ends.
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    QByteArray dir;
    if (!workingDir.isEmpty()) {
        dir = QFile::encodeName(FileSystem::NativePath(workingDir));
        posix_spawn_file_actions_addchdir_np(&actions, dir.constData());
    }
    // The started program is on its own, as one started by the shell: its own
    // session, no blocked signals, and default actions for those that this
    // process may ignore.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGHUP);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);

    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, program.constData(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        errno = rc;
        return false;
    }
    return true;
}

void SetOwnVariable(const char *name, const QByteArray &value)
{
    if (ownVariables().count(name) == 0) {
        const char *original = std::getenv(name);
        ownVariables()[name] = original ? std::optional<std::string>(original) : std::nullopt;
    }
    ::setenv(name, value.constData(), 1);
}

QString ProgramFilePath()
{
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return QString();
    return FileSystem::WindowsPath(QFile::decodeName(QByteArray(buffer, int(n))));
}

QString ProgramFolder()
{
    const QString path = ProgramFilePath();
    return path.left(path.lastIndexOf(QLatin1Char('\\')) + 1);
}

void Sleep(int ms)
{
    CheckAbort();
    if (ms <= 0)
        return;
    if (posix::AbortWakeFd() < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    } else {
        // Polling the abort descriptor alone is a sleep that the request ends.
        const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0 || AbortPending())
                break;
            pollfd pfd{posix::AbortWakeFd(), POLLIN, 0};
            if (::poll(&pfd, 1, int(left)) > 0)
                break;
        }
    }
    CheckAbort();
}

} // namespace Process
} // namespace platform
