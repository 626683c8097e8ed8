#pragma once
// A server job: one execution of a request document. The server answers at
// once with the result, or with "job started:<id>" and works on; the job is
// then polled from a pool thread (TNServerJobThreadTask) until it is
// finished, its result fetched and handed to the result procedure.
//
// Waiting runs block the caller (processing the main thread's events, so that
// the status procedure and windows are served) until the result is there;
// background runs return at once and deliver the result later on the main
// thread. The status procedure always runs on the main thread, the poll
// thread waiting for it. Failures of the transport while a job is sent or
// polled become the job's result text (JobErrorText), so they reach the
// result procedure like server errors.
#include "common/XMLUtils.h"
#include "server/NServerTypes.h"

#include <QRunnable>
#include <QString>

#include <condition_variable>
#include <exception>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>

class TNMainThreadQueue;

class INServerJob {
public:
    virtual ~INServerJob() = default;
    virtual TNServer *GetServer() const = 0;
    virtual TXMLRoot GetTaskDoc() const = 0;
    virtual void SetTaskDoc(const QDomElement &ATaskDoc) = 0;
    // True while a poll thread exists for the job.
    virtual bool IsRunning() const = 0;
    virtual QString GetResultData() const = 0;
    virtual void SetResultData(const QString &AData) = 0;
    virtual TNServerJobStatusProc GetStatusProc() const = 0;
    virtual void SetStatusProc(TNServerJobStatusProc AProc) = 0;
    virtual void Run(bool AWait, TNServerJobResultProc AResultProc) = 0;
    virtual void Wait() = 0;
    // Asks the server to cancel the job and cancels a poll thread that has
    // not started yet. A running poll goes on until the server ends the job.
    virtual void Cancel() = 0;
    // The poll thread's server job identifier; -1 without a poll thread.
    virtual int GetJob_ID() const = 0;
};

// The waits between polls in ms; the last one repeats.
inline constexpr int PollIntervals[] = {500, 1000, 2000, 4000, 8000, 16000, 30000};
inline constexpr int PollIntervalCount = int(std::size(PollIntervals));

// Sleeps between two polls, on the poll thread. Sessions sleep for real by
// default; tests install one that records the waits.
using TNPollSleeper = std::function<void(int AMilliseconds)>;

class TNServerJobThreadTask;

class TNServerJob final : public INServerJob, public std::enable_shared_from_this<TNServerJob> {
public:
    // Flag bit 0: send the request in the calling thread (set by TNServer::ExecJob).
    static constexpr int StartInCallingThread = 1;

    TNServerJob(TNServer *AServer, const QDomElement &ATaskDoc, int AFlags);
    ~TNServerJob() override;

    TNServer *GetServer() const override { return FServer; }
    TXMLRoot GetTaskDoc() const override { return FTaskDoc; }
    void SetTaskDoc(const QDomElement &ATaskDoc) override;
    bool IsRunning() const override;
    QString GetResultData() const override;
    void SetResultData(const QString &AData) override;
    TNServerJobStatusProc GetStatusProc() const override;
    void SetStatusProc(TNServerJobStatusProc AProc) override;
    void Run(bool AWait, TNServerJobResultProc AResultProc) override;
    void Wait() override;
    void Cancel() override;
    int GetJob_ID() const override;

private:
    friend class TNServerJobThreadTask;

    // True when a poll thread was left running in the background.
    bool start(bool AWait);
    // Sends the request; true with AJob_ID set when the server started a job.
    bool send(const QString &ATaskXML, int &AJob_ID);
    std::shared_ptr<TNServerJobThreadTask> threadTask() const;
    void dropThreadTask(const TNServerJobThreadTask *ATask);
    void completeInMainThread();

    TNServer *const FServer;
    TXMLRoot FTaskDoc;
    TNServerJobResultProc FResultProc; // main thread only
    const int FFlags;
    const std::shared_ptr<TNMainThreadQueue> FMainThread;
    const TNPollSleeper FSleeper;

    mutable std::mutex FLock; // the fields below are shared with the poll thread
    QString FResultData;
    TNServerJobStatusProc FStatusProc;
    std::shared_ptr<TNServerJobThreadTask> FThreadTask;
};

// The poll loop of one job on a pool thread. It holds the job while it lives;
// the job holds it while it runs.
class TNServerJobThreadTask final : public QRunnable {
public:
    // A non-empty ATaskXML is the request, still to be sent from the pool
    // thread (AJob_ID -1 until the server names the job).
    TNServerJobThreadTask(std::shared_ptr<TNServerJob> AJob, int AJob_ID, bool AWait, const QString &ATaskXML);

    int Job_ID() const;
    // Queues the task on the thread pool; self keeps it alive while it runs.
    void Start(const std::shared_ptr<TNServerJobThreadTask> &self);
    // Without limit; on the main thread its events are processed meanwhile.
    void WaitFinished();
    // Takes the task off the pool when it has not started; true then.
    bool TryCancel();

    void run() override;

private:
    void poll(int jobId);
    void finish();

    mutable std::mutex FLock;
    std::condition_variable FDone;
    std::shared_ptr<TNServerJob> FJob;
    std::shared_ptr<TNServerJobThreadTask> FSelf;
    int FJob_ID;
    const bool FWait;
    const QString FTaskXML;
    bool FFinished = false;
};
