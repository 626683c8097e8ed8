#include "updater/engine/Parallel.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

void ForEachInParallel(int ACount, const std::function<void(int)> &AWork)
{
    // A few threads are enough to reach the memory's speed and the kernel's
    // path walks.
    constexpr int MaxThreads = 8;
    std::atomic<int> next{0};
    const auto share = [&] {
        for (int i = next++; i < ACount; i = next++)
            AWork(i);
    };
    std::vector<std::jthread> helpers;
    const int threads = std::min({QThread::idealThreadCount(), MaxThreads, ACount});
    try {
        for (int t = 1; t < threads; ++t)
            helpers.emplace_back(share);
    } catch (const std::system_error &) {
        // No more threads to be had: those that started share the work.
    }
    share();
}
