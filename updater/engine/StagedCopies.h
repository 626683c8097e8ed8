#pragma once
// The staged copies of a share update, made ahead of the run's steps on a few
// threads: the copies into ".~new" files are independent of each other, while
// moving the old files aside and journalling stay in order on the calling
// thread, which takes each copy's outcome in turn. A staged copy of the
// source's size and time (left by a run that was rolled back) is kept, not
// copied again. Copies made but never taken (the run failed before it reached
// them) are removed when the object goes, which waits for the threads.
#include <QString>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

class TStagedCopies {
public:
    struct TJob {
        QString Source; // the share's file
        QString Staged; // target + ".~new"
    };
    enum TOutcome { Reused, Copied, Failed };

    explicit TStagedCopies(std::vector<TJob> AJobs);
    ~TStagedCopies();
    TStagedCopies(const TStagedCopies &) = delete;
    TStagedCopies &operator=(const TStagedCopies &) = delete;

    // Waits for the copy of job AIndex (taken once, in any order). Failed
    // gives the system's reason in AReason. Raises EAbort at the abort
    // request, made before the call or during the copy.
    TOutcome Take(size_t AIndex, QString &AReason);

private:
    struct TResult {
        bool Done = false;
        bool Taken = false;
        TOutcome Outcome = Failed;
        QString Reason;
        std::exception_ptr Raised;
    };

    void work();
    void stage(const TJob &AJob, TResult &AResult);

    std::vector<TJob> FJobs;
    std::vector<TResult> FResults;
    std::mutex FLock;
    std::condition_variable FDone;
    size_t FNext = 0;
    bool FStop = false;
    std::vector<std::thread> FThreads;
};
