#include "server/NMainThread.h"

#include "common/Log.h"
#include "ui/MsgDlg.h"

#include <QCoreApplication>
#include <QThread>

struct TNMainThreadQueue::TWaiter {
    std::mutex Lock;
    std::condition_variable Done;
    bool Finished = false;
    std::exception_ptr Error;
};

namespace {

// What the event loop does with an error nobody caught: log it and show it.
void reportUnhandled(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const EAbort &) {
        // the silent abort ends the call without a message
    } catch (const Exception &e) {
        LogError(e);
        TMsgDlg::ShowException(e);
    } catch (const std::exception &e) {
        const Exception wrapped(QString::fromUtf8(e.what()));
        LogError(wrapped);
        TMsgDlg::ShowException(wrapped);
    } catch (...) {
        LogDiagnostic(QStringLiteral("Unknown exception in a queued call"));
    }
}

} // namespace

std::shared_ptr<TNMainThreadQueue> TNMainThreadQueue::Create()
{
    auto *queue = new TNMainThreadQueue();
    if (QCoreApplication *app = QCoreApplication::instance())
        queue->moveToThread(app->thread());
    connect(queue, &TNMainThreadQueue::posted, queue, &TNMainThreadQueue::drain, Qt::QueuedConnection);
    return std::shared_ptr<TNMainThreadQueue>(queue, [](TNMainThreadQueue *q) {
        if (QThread::currentThread() == q->thread())
            delete q;
        else
            q->deleteLater();
    });
}

bool TNMainThreadQueue::InMainThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

void TNMainThreadQueue::Synchronize(const std::function<void()> &proc)
{
    if (InMainThread()) {
        proc();
        return;
    }
    auto waiter = std::make_shared<TWaiter>();
    {
        std::lock_guard lock(FLock);
        FItems.push_back({proc, waiter});
    }
    emit posted();
    std::unique_lock lock(waiter->Lock);
    waiter->Done.wait(lock, [&] { return waiter->Finished; });
    if (waiter->Error)
        std::rethrow_exception(waiter->Error);
}

void TNMainThreadQueue::Queue(std::function<void()> proc)
{
    if (!QCoreApplication::instance()) {
        // No event loop to hand it to: run it here.
        try {
            proc();
        } catch (...) {
            reportUnhandled(std::current_exception());
        }
        return;
    }
    {
        std::lock_guard lock(FLock);
        FItems.push_back({std::move(proc), nullptr});
    }
    emit posted();
}

void TNMainThreadQueue::Wake()
{
    emit posted();
}

void TNMainThreadQueue::ProcessEventsUntil(const std::function<bool()> &done)
{
    Q_ASSERT(InMainThread());
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void TNMainThreadQueue::drain()
{
    for (;;) {
        TItem item;
        {
            std::lock_guard lock(FLock);
            if (FItems.empty())
                return;
            item = std::move(FItems.front());
            FItems.pop_front();
        }
        std::exception_ptr error;
        try {
            item.Proc();
        } catch (...) {
            error = std::current_exception();
        }
        if (item.Waiter) {
            {
                std::lock_guard lock(item.Waiter->Lock);
                item.Waiter->Finished = true;
                item.Waiter->Error = error;
            }
            item.Waiter->Done.notify_all();
        } else if (error) {
            reportUnhandled(error);
        }
    }
}
