// Replay driver for the fuzz targets in the normal test build, where there is
// no libFuzzer: every corpus input (seeds and kept crash inputs) goes through
// the target, then a bounded run of random mutations of them. The options
// look like libFuzzer's so one command line suits both drivers:
//
//   fuzz_<name> [-runs=N] [-max_total_time=S] [-seed=S] [-max_len=N]
//               [-dict=FILE] [-timeout=S] [-rss_limit_mb=N]
//               [-artifact_prefix=DIR/] FILE|DIR...
//
// A target reports a fault by crashing (a sanitizer report, an uncaught
// exception, abort). The input that was running is then written to
// <artifact_prefix>crash-<hash> first, so it can be replayed alone and kept.
// Memory is limited as libFuzzer limits it: an input that makes the program
// allocate gigabytes fails at once (std::bad_alloc, or Qt's abort on a failed
// allocation: a fault either way) instead of pushing a shared machine into
// swap.
#include "ReplayMutator.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define REPLAY_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define REPLAY_ASAN 1
#endif
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
// Present only in sanitizer builds: lets the input be saved before the
// sanitizer ends the process.
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace {

using Bytes = TBytes;

struct TOptions {
    long long Runs = 0;
    double MaxTotalTime = 0; // seconds, 0: no limit
    unsigned long long Seed = 1;
    size_t MaxLen = 4096;
    double Timeout = 60; // seconds one input may run
    long long RssLimitMb = 2048;
    std::string Dict;
    std::string ArtifactPrefix = "./";
    std::vector<std::string> Inputs;
};

// What a crash handler needs, prepared before the input runs: signal
// handlers may only write() what is already there.
struct TCurrent {
    Bytes Data;
    std::string Path; // artifact file for Data
    std::string Origin;
};
TCurrent g_current;
std::atomic<unsigned long long> g_executions{0};
std::atomic<bool> g_running{false};
std::atomic<bool> g_saved{false};

std::string hexHash(const Bytes &data)
{
    uint64_t h = 1469598103934665603ull; // FNV-1a
    for (unsigned char c : data)
        h = (h ^ c) * 1099511628211ull;
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

void writeRaw(int fd, const char *text)
{
    ssize_t ignored = ::write(fd, text, std::strlen(text));
    (void)ignored;
}

// Async-signal-safe: open, write, close of prepared data only.
void saveCurrent()
{
    if (!g_running.load() || g_saved.exchange(true))
        return;
    const int fd = ::open(g_current.Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
        size_t done = 0;
        while (done < g_current.Data.size()) {
            const ssize_t n = ::write(fd, g_current.Data.data() + done, g_current.Data.size() - done);
            if (n <= 0)
                break;
            done += size_t(n);
        }
        ::close(fd);
    }
    writeRaw(2, "\nreplay: the failing input (");
    writeRaw(2, g_current.Origin.c_str());
    writeRaw(2, ") is written to ");
    writeRaw(2, g_current.Path.c_str());
    writeRaw(2, "\nreplay: keep it in the target's corpus folder once the fault is fixed\n");
}

void onSignal(int signal)
{
    saveCurrent();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void onTerminate()
{
    writeRaw(2, "\nreplay: uncaught exception");
    if (const std::exception_ptr error = std::current_exception()) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception &e) {
            writeRaw(2, ": ");
            writeRaw(2, e.what());
        } catch (...) {
        }
    }
    saveCurrent();
    std::abort();
}

// A hang shows as one input that does not return within the timeout.
class TWatchdog {
public:
    explicit TWatchdog(double seconds) : FSeconds(seconds)
    {
        if (FSeconds > 0)
            FThread = std::thread([this] { run(); });
    }
    ~TWatchdog()
    {
        {
            std::lock_guard<std::mutex> lock(FMutex);
            FStop = true;
        }
        FWake.notify_all();
        if (FThread.joinable())
            FThread.join();
    }

private:
    void run()
    {
        unsigned long long seen = g_executions.load();
        auto since = std::chrono::steady_clock::now();
        std::unique_lock<std::mutex> lock(FMutex);
        while (!FStop) {
            FWake.wait_for(lock, std::chrono::milliseconds(500));
            const unsigned long long now = g_executions.load();
            if (now != seen || !g_running.load()) {
                seen = now;
                since = std::chrono::steady_clock::now();
                continue;
            }
            const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - since;
            if (elapsed.count() > FSeconds) {
                writeRaw(2, "\nreplay: one input ran longer than the timeout (a hang)");
                saveCurrent();
                std::abort();
            }
        }
    }

    double FSeconds;
    bool FStop = false;
    std::mutex FMutex;
    std::condition_variable FWake;
    std::thread FThread;
};

void runOne(const Bytes &data, const std::string &origin, const TOptions &options)
{
    g_current.Data = data;
    g_current.Origin = origin;
    g_current.Path = options.ArtifactPrefix + "crash-" + hexHash(data);
    g_running = true;
    // A private copy, so that reads past the end are caught by the sanitizer.
    std::vector<uint8_t> copy(data.begin(), data.end());
    LLVMFuzzerTestOneInput(copy.empty() ? nullptr : copy.data(), copy.size());
    g_running = false;
    ++g_executions;
}

bool readFile(const std::filesystem::path &path, Bytes &data)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// UndefinedBehaviorSanitizer ends the process without the death callback;
// an abort lets the signal handler save the input.
extern "C" const char *__ubsan_default_options()
{
    return "abort_on_error=1:print_stacktrace=1:halt_on_error=1";
}

#ifdef REPLAY_ASAN
// Its shadow memory rules out a data limit; the sanitizer's own limits
// (overridable through ASAN_OPTIONS) do the same job.
extern "C" const char *__asan_default_options()
{
    return "allocator_may_return_null=1:max_allocation_size_mb=2048:hard_rss_limit_mb=3072";
}

void limitMemory(long long) {}
#else
void limitMemory(long long megabytes)
{
    if (megabytes <= 0)
        return;
    const rlim_t bytes = rlim_t(megabytes) << 20;
    struct rlimit limit {};
    if (getrlimit(RLIMIT_DATA, &limit) == 0 && (limit.rlim_max == RLIM_INFINITY || bytes < limit.rlim_max)) {
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_DATA, &limit);
    }
}
#endif

bool parseOptions(int argc, char **argv, TOptions &options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&](const char *name, std::string &out) {
            const std::string prefix = std::string("-") + name + "=";
            if (arg.rfind(prefix, 0) != 0)
                return false;
            out = arg.substr(prefix.size());
            return true;
        };
        std::string v;
        try {
            if (value("runs", v))
                options.Runs = std::stoll(v);
            else if (value("max_total_time", v))
                options.MaxTotalTime = std::stod(v);
            else if (value("seed", v))
                options.Seed = std::stoull(v);
            else if (value("max_len", v))
                options.MaxLen = size_t(std::stoull(v));
            else if (value("timeout", v))
                options.Timeout = std::stod(v);
            else if (value("rss_limit_mb", v))
                options.RssLimitMb = std::stoll(v);
            else if (value("dict", v))
                options.Dict = v;
            else if (value("artifact_prefix", v))
                options.ArtifactPrefix = v;
            else if (!arg.empty() && arg[0] == '-')
                std::cerr << "replay: option " << arg << " ignored\n";
            else
                options.Inputs.push_back(arg);
        } catch (const std::exception &) {
            std::cerr << "replay: bad value in " << arg << "\n";
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    TOptions options;
    if (!parseOptions(argc, argv, options))
        return 2;

    limitMemory(options.RssLimitMb);
    std::set_terminate(onTerminate);
    for (int signal : {SIGSEGV, SIGABRT, SIGFPE, SIGILL, SIGBUS})
        std::signal(signal, onSignal);
    if (__sanitizer_set_death_callback)
        __sanitizer_set_death_callback(saveCurrent);

    // Corpus inputs in a fixed order, so a run can be repeated exactly.
    std::vector<std::pair<std::string, Bytes>> inputs;
    for (const std::string &input : options.Inputs) {
        std::vector<std::filesystem::path> files;
        std::error_code error;
        if (std::filesystem::is_directory(input, error)) {
            for (const auto &entry : std::filesystem::directory_iterator(input))
                if (entry.is_regular_file())
                    files.push_back(entry.path());
            std::sort(files.begin(), files.end());
        } else {
            files.push_back(input);
        }
        for (const auto &file : files) {
            Bytes data;
            if (!readFile(file, data)) {
                std::cerr << "replay: cannot read " << file << "\n";
                return 2;
            }
            inputs.emplace_back(file.string(), std::move(data));
        }
    }

    TWatchdog watchdog(options.Timeout);
    for (const auto &[name, data] : inputs)
        runOne(data, name, options);

    std::vector<Bytes> corpus;
    for (const auto &input : inputs)
        corpus.push_back(input.second);
    const std::vector<Bytes> dict = options.Dict.empty() ? std::vector<Bytes>() : ReadFuzzDictionary(options.Dict);
    TMutator mutator(options.Seed, corpus, dict, options.MaxLen);
    const auto start = std::chrono::steady_clock::now();
    long long mutations = 0;
    for (; mutations < options.Runs; ++mutations) {
        if (options.MaxTotalTime > 0 && (mutations & 63) == 0) {
            const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
            if (elapsed.count() >= options.MaxTotalTime)
                break;
        }
        runOne(mutator.Next(), "mutation " + std::to_string(mutations) + " of seed " + std::to_string(options.Seed),
               options);
    }
    std::cout << "replay: " << inputs.size() << " corpus inputs and " << mutations << " mutations (seed "
              << options.Seed << ") ran without a fault\n";
    return 0;
}
