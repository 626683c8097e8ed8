#include "updater/engine/StagedCopies.h"

#include "platform/AbortRequest.h"
#include "platform/FileSystem.h"
#include "updater/engine/EnginePaths.h"

#include <QThread>

#include <algorithm>
#include <system_error>

namespace fs = platform::FileSystem;

namespace {

// Equal by size and last-write time, as the share engine compares files
// (files of no bytes are equal whatever their times).
bool sameSizeAndTime(const QString &staged, const QString &source)
{
    const qint64 size = fs::FileSize(staged);
    if (size < 0 || size != fs::FileSize(source))
        return false;
    return size == 0 || fs::LastWriteTime(staged) == fs::LastWriteTime(source);
}

} // namespace

TStagedCopies::TStagedCopies(std::vector<TJob> AJobs) : FJobs(std::move(AJobs)), FResults(FJobs.size())
{
    // A copy is mostly the kernel's work: a few at a time keep it busy.
    const size_t threads = std::min<size_t>({size_t(std::max(1, QThread::idealThreadCount())), 8, FJobs.size()});
    try {
        for (size_t t = 0; t < threads; ++t)
            FThreads.emplace_back([this] { work(); });
    } catch (const std::system_error &) {
        // No more threads to be had: those that started do the work; with
        // none, Take makes each copy itself.
    }
}

TStagedCopies::~TStagedCopies()
{
    {
        std::lock_guard<std::mutex> guard(FLock);
        FStop = true;
    }
    for (std::thread &thread : FThreads)
        thread.join();
    // Nothing journals these: they would stay behind unowned.
    for (size_t i = 0; i < FJobs.size(); ++i)
        if (FResults[i].Done && !FResults[i].Taken && FResults[i].Outcome == Copied)
            fs::DeleteFile(FJobs[i].Staged);
}

void TStagedCopies::work()
{
    for (;;) {
        size_t index;
        {
            std::lock_guard<std::mutex> guard(FLock);
            if (FStop || FNext >= FJobs.size())
                return;
            index = FNext++;
        }
        TResult result;
        stage(FJobs[index], result);
        {
            std::lock_guard<std::mutex> guard(FLock);
            result.Taken = FResults[index].Taken;
            FResults[index] = std::move(result);
        }
        FDone.notify_all();
    }
}

void TStagedCopies::stage(const TJob &AJob, TResult &AResult)
{
    try {
        const QString folder = ExtractFilePath(AJob.Staged);
        if (!fs::DirectoryExists(folder))
            fs::ForceDirectories(folder);
        if (sameSizeAndTime(AJob.Staged, AJob.Source)) {
            AResult.Outcome = Reused;
        } else if (fs::CopyFile(AJob.Source, AJob.Staged, false)) {
            AResult.Outcome = Copied;
        } else {
            AResult.Outcome = Failed;
            AResult.Reason = fs::LastErrorText();
        }
    } catch (...) {
        AResult.Outcome = Failed;
        AResult.Raised = std::current_exception();
    }
    AResult.Done = true;
}

TStagedCopies::TOutcome TStagedCopies::Take(size_t AIndex, QString &AReason)
{
    platform::CheckAbort();
    std::unique_lock<std::mutex> lock(FLock);
    if (FThreads.empty() && !FResults[AIndex].Done) {
        // No helper thread: this job is made here and now.
        lock.unlock();
        TResult result;
        stage(FJobs[AIndex], result);
        lock.lock();
        FResults[AIndex] = std::move(result);
    }
    FDone.wait(lock, [&] { return FResults[AIndex].Done; });
    TResult &result = FResults[AIndex];
    result.Taken = true;
    if (result.Raised)
        std::rethrow_exception(result.Raised);
    AReason = result.Reason;
    return result.Outcome;
}
