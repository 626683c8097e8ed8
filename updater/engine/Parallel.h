#pragma once
// Work of an inventory spread over a few threads: the stats of its folders,
// the reads of its files, the text of its request, where the kernel's or the
// memory's speed sets the pace and one thread leaves most of it unused.
#include <functional>

// Runs AWork(0) .. AWork(ACount - 1) on up to 8 threads, the calling one
// included, and returns when all are done. AWork must not raise. When no
// other thread can be had, the calling one does it all.
void ForEachInParallel(int ACount, const std::function<void(int)> &AWork);
