#pragma once
// Calls from pool threads into the main thread: synchronised calls (the
// caller waits, and an exception comes back to it) and queued ones (the
// caller goes on). The calls travel through a queue of our own under a
// standard mutex; the Qt event that wakes the main thread carries no data,
// so every hand-over is visible to the thread sanitizer.
//
// A session owns one queue and its jobs share it, so it outlives the session
// while a job still holds it. The object belongs to the main thread and is
// deleted there.
#include <QObject>

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

class TNMainThreadQueue : public QObject {
    Q_OBJECT
public:
    static std::shared_ptr<TNMainThreadQueue> Create();

    // True on the application's main thread, and anywhere when there is no
    // application object (then there is no event loop to hand calls to).
    static bool InMainThread();

    // Runs proc on the main thread and waits for it; an exception thrown by
    // proc is rethrown here. On the main thread proc runs at once.
    void Synchronize(const std::function<void()> &proc);
    // Runs proc later on the main thread. An exception that escapes it is
    // logged and shown (ShowException), as an unhandled error of the
    // program's event loop is.
    void Queue(std::function<void()> proc);
    // Makes the main thread's ProcessEventsUntil look at its condition again.
    void Wake();

    // Main thread only: processes events (so that synchronised calls and
    // windows are served) until done() holds. Whoever makes done() true
    // calls Wake afterwards.
    static void ProcessEventsUntil(const std::function<bool()> &done);

signals:
    void posted();

private slots:
    void drain();

private:
    TNMainThreadQueue() = default;

    struct TWaiter;
    struct TItem {
        std::function<void()> Proc;
        std::shared_ptr<TWaiter> Waiter; // synchronised calls only
    };
    std::mutex FLock;
    std::deque<TItem> FItems;
};
