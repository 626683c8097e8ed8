/*
 * Sends a request, follows the job the server may start for it and delivers the result text to the
 * result procedure. Run calls start, which sends from the calling thread or hands the text to a
 * pool task; if the server answers with a job number, the task polls until the work is done and
 * fetches the result. A waiting run delivers from Run's loop, a background one through the main
 * thread's queue. Failures while sending or polling become result text and reach the same
 * procedure.
 */
#include "server/NServerJobs.h"

#include "common/Conversions.h"
#include "server/NMainThread.h"
#include "server/NServerEnvelope.h"
#include "server/NServerMain.h"

#include <QCoreApplication>
#include <QThreadPool>

TNServerJob::TNServerJob(TNServer *AServer, const QDomElement &ATaskDoc, int AFlags)
    : FServer(AServer), FTaskDoc(ATaskDoc.ownerDocument(), ATaskDoc), FFlags(AFlags),
      FMainThread(AServer->MainThreadQueue()), FSleeper(AServer->PollSleeper())
{
}

TNServerJob::~TNServerJob() = default;

void TNServerJob::SetTaskDoc(const QDomElement &ATaskDoc)
{
    FTaskDoc = TXMLRoot(ATaskDoc.ownerDocument(), ATaskDoc);
}

bool TNServerJob::IsRunning() const
{
    return threadTask() != nullptr;
}

QString TNServerJob::GetResultData() const
{
    std::lock_guard lock(FLock);
    return FResultData;
}

void TNServerJob::SetResultData(const QString &AData)
{
    std::lock_guard lock(FLock);
    FResultData = AData;
}

TNServerJobStatusProc TNServerJob::GetStatusProc() const
{
    std::lock_guard lock(FLock);
    return FStatusProc;
}

void TNServerJob::SetStatusProc(TNServerJobStatusProc AProc)
{
    std::lock_guard lock(FLock);
    FStatusProc = std::move(AProc);
}

int TNServerJob::GetJob_ID() const
{
    const auto task = threadTask();
    return task ? task->Job_ID() : -1;
}

std::shared_ptr<TNServerJobThreadTask> TNServerJob::threadTask() const
{
    std::lock_guard lock(FLock);
    return FThreadTask;
}

void TNServerJob::dropThreadTask(const TNServerJobThreadTask *ATask)
{
    std::lock_guard lock(FLock);
    // After a repeat the job may already hold a newer task, which the late end of an older one
    // must leave in place.
    if (FThreadTask.get() == ATask)
        FThreadTask.reset();
}

void TNServerJob::Run(bool AWait, TNServerJobResultProc AResultProc)
{
    FResultProc = std::move(AResultProc);
    CompleteTaskDoc(FTaskDoc, AWait, FServer->ServerCompression());
    const INServerJobPtr self = shared_from_this();
    bool redo = false;
    do {
        redo = false;
        // A background poll delivers the result itself (completeInMainThread);
        // asking IsRunning here instead would race with its end.
        if (!start(AWait) && FResultProc)
            FResultProc(self, redo);
    } while (redo);
}

bool TNServerJob::send(const QString &ATaskXML, int &AJob_ID)
{
    SetResultData(QString());
    try {
        QString result;
        FServer->ProcessJob(ATaskXML, result);
        if (result.startsWith(JobStartedPrefix)) {
            // "job started:42" leaves "42" after the 12 characters of the prefix, so the job
            // number is 42.
            AJob_ID = StrToInt(result.mid(JobStartedPrefix.size()));
            return true;
        }
        SetResultData(result);
    } catch (...) {
        SetResultData(JobErrorText(std::current_exception()));
    }
    return false;
}

bool TNServerJob::start(bool AWait)
{
    FServer->CheckInit();
    std::shared_ptr<TNServerJobThreadTask> task;
    if (AWait || (FFlags & StartInCallingThread)) {
        int jobId = -1;
        if (send(ElementXML(FTaskDoc), jobId))
            task = std::make_shared<TNServerJobThreadTask>(shared_from_this(), jobId, AWait, QString());
    } else {
        // The document is turned into text here, so the pool thread stays away from the DOM, which
        // is not made for use from two threads. A non-empty text tells run to send it first.
        task = std::make_shared<TNServerJobThreadTask>(shared_from_this(), -1, AWait, ElementXML(FTaskDoc));
    }
    if (!task)
        return false;
    {
        // Stored before the start: a quick task drops itself in run, and storing it later would
        // leave the job looking busy for good.
        std::lock_guard lock(FLock);
        FThreadTask = task;
    }
    task->Start(task);
    if (!AWait)
        return true;
    task->WaitFinished();
    dropThreadTask(task.get());
    return false;
}

void TNServerJob::Wait()
{
    // Waits for the task alone; the result procedure of a background job may still be in the main
    // thread's queue.
    if (const auto task = threadTask()) {
        task->WaitFinished();
        dropThreadTask(task.get());
    }
}

void TNServerJob::Cancel()
{
    const auto task = threadTask();
    if (!task)
        return;
    FServer->CancelJob(task->Job_ID());
    // Succeeds only for a task still waiting in the pool, and a background job then gets no call
    // of its result procedure. A task already running goes on polling until the server's answer
    // ends it.
    if (task->TryCancel())
        dropThreadTask(task.get());
}

void TNServerJob::completeInMainThread()
{
    FMainThread->Queue([job = shared_from_this()] {
        bool redo = false;
        if (job->FResultProc)
            job->FResultProc(job, redo);
        if (redo)
            job->Run(false, job->FResultProc);
    });
}

TNServerJobThreadTask::TNServerJobThreadTask(std::shared_ptr<TNServerJob> AJob, int AJob_ID, bool AWait,
                                             const QString &ATaskXML)
    : FJob(std::move(AJob)), FJob_ID(AJob_ID), FWait(AWait), FTaskXML(ATaskXML)
{
    // Shared pointers own the task, so the pool must not delete it as well.
    setAutoDelete(false);
}

int TNServerJobThreadTask::Job_ID() const
{
    std::lock_guard lock(FLock);
    return FJob_ID;
}

void TNServerJobThreadTask::Start(const std::shared_ptr<TNServerJobThreadTask> &self)
{
    {
        // Everything written so far is visible to the pool thread, which
        // takes this lock first.
        std::lock_guard lock(FLock);
        // The pool has only a bare pointer, so the task holds itself until finish.
        FSelf = self;
    }
    QThreadPool::globalInstance()->start(this);
}

void TNServerJobThreadTask::WaitFinished()
{
    const auto finished = [this] {
        std::lock_guard lock(FLock);
        return FFinished;
    };
    // The main thread must keep serving its queue, since poll waits there for the status
    // procedure; a plain wait would block both.
    if (QCoreApplication::instance() && TNMainThreadQueue::InMainThread()) {
        TNMainThreadQueue::ProcessEventsUntil(finished);
        return;
    }
    std::unique_lock lock(FLock);
    FDone.wait(lock, [this] { return FFinished; });
}

bool TNServerJobThreadTask::TryCancel()
{
    if (!QThreadPool::globalInstance()->tryTake(this))
        return false;
    finish();
    return true;
}

void TNServerJobThreadTask::run()
{
    std::shared_ptr<TNServerJobThreadTask> self;
    int jobId = -1;
    {
        std::lock_guard lock(FLock);
        self = FSelf; // lives until run() returns
        jobId = FJob_ID;
    }
    std::exception_ptr error;
    try {
        bool started = true;
        // Sent from here when the request was handed over; a server that
        // answers "job started:-1" is polled as it says, not asked again.
        if (!FTaskXML.isEmpty()) {
            started = FJob->send(FTaskXML, jobId);
            std::lock_guard lock(FLock);
            FJob_ID = jobId;
        }
        if (started)
            poll(jobId);
    } catch (...) {
        error = std::current_exception();
    }
    // The order matters: dropped first, the task no longer makes the job look running when the
    // result procedure is called; queued before finish, the result is in the queue when a waiter
    // wakes.
    FJob->dropThreadTask(this);
    if (error) {
        FJob->FMainThread->Queue([error] { std::rethrow_exception(error); });
    } else if (!FWait) {
        FJob->completeInMainThread();
    }
    finish();
}

void TNServerJobThreadTask::poll(int jobId)
{
    try {
        int i = 0;
        for (;;) {
            TNServerJobStatus status;
            FJob->FServer->GetJobStatus(jobId, status);
            if (const TNServerJobStatusProc proc = FJob->GetStatusProc())
                FJob->FMainThread->Synchronize([&proc, &status] { proc(status); });
            if (status.GlobalCompletionStatus >= status.GlobalWorkAmount) {
                QString data;
                FJob->FServer->FetchJob(jobId, data);
                FJob->SetResultData(data);
                return;
            }
            // The index climbs to the last interval and stays there: with three intervals the
            // pauses are the first, second, third, third and so on. The first status query comes
            // without a pause.
            if (i < PollIntervalCount)
                ++i;
            FJob->FSleeper(PollIntervals[i - 1]);
        }
    } catch (...) {
        FJob->SetResultData(JobErrorText(std::current_exception()));
    }
}

void TNServerJobThreadTask::finish()
{
    std::shared_ptr<TNServerJobThreadTask> self;
    std::shared_ptr<TNServerJob> job;
    {
        std::lock_guard lock(FLock);
        FFinished = true;
        // The local takes over the task's hold on itself, so letting go cannot destroy the task
        // while its lock is held or before notify_all.
        self = std::move(FSelf);
        job = FJob; // the queue must outlive the wake below
    }
    FDone.notify_all();
    job->FMainThread->Wake();
}
