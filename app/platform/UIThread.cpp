/*
 * Worker threads hand routines to the user-interface thread through a queue of pointers to
 * requests that live on the workers' own stacks. A queued call to CheckSynchronize on the
 * application object gets them run from the event loop, and WaitServing runs them while the
 * user-interface thread itself waits. One lock and one condition variable guard the queue, each
 * request's done flag and the wake counter, and every change is followed by notify_all so waiting
 * workers and a serving thread both look again.
 */
#include "UIThread.h"

#include <QCoreApplication>
#include <QThread>

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>

namespace platform {

namespace {

// The worker in Synchronize does not return before done is set, so the pointer kept in the queue
// stays valid until its request is served.
struct Request {
    const std::function<void()> *fn;
    std::exception_ptr error;
    bool done = false;
};

std::mutex gLock;
std::condition_variable gChanged;
std::deque<Request *> gQueue;
// Counts WakeWaiters calls: a waiter sleeps until a hand-over comes or this
// moves, so it sees its condition change at once.
unsigned long gWakes = 0;

} // namespace

bool IsUIThread() {
    QCoreApplication *app = QCoreApplication::instance();
    // Without an application object every thread counts as the user-interface thread, and
    // Synchronize then runs the routine in place.
    return !app || QThread::currentThread() == app->thread();
}

void Synchronize(const std::function<void()> &fn) {
    if (IsUIThread()) {
        fn();
        return;
    }
    Request request{&fn, nullptr, false};
    {
        std::lock_guard lock(gLock);
        gQueue.push_back(&request);
    }
    // The notify wakes a user-interface thread blocked in WaitServing, and the queued call reaches
    // one in its event loop; whichever comes second finds the queue empty and returns.
    gChanged.notify_all();
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] { CheckSynchronize(); },
                              Qt::QueuedConnection);
    std::unique_lock lock(gLock);
    gChanged.wait(lock, [&] { return request.done; });
    if (request.error)
        std::rethrow_exception(request.error);
}

void CheckSynchronize() {
    for (;;) {
        Request *request;
        {
            std::lock_guard lock(gLock);
            if (gQueue.empty())
                return;
            request = gQueue.front();
            gQueue.pop_front();
        }
        // The routine runs outside gLock, so it may call WakeWaiters or PendingSynchronizeCount
        // without locking a mutex it already holds.
        try {
            (*request->fn)();
        } catch (...) {
            request->error = std::current_exception();
        }
        {
            std::lock_guard lock(gLock);
            // Set under the lock, so the worker cannot check its predicate, miss this change and
            // then sleep through the notify.
            request->done = true;
        }
        gChanged.notify_all();
    }
}

void WaitServing(const std::function<bool()> &done) {
    for (;;) {
        CheckSynchronize();
        // Taken before `done` is asked: a wake-up after that answer moves it.
        unsigned long wakes;
        {
            std::lock_guard lock(gLock);
            wakes = gWakes;
        }
        if (done())
            return;
        std::unique_lock lock(gLock);
        gChanged.wait(lock, [wakes] { return !gQueue.empty() || gWakes != wakes; });
    }
}

void WakeWaiters() {
    {
        std::lock_guard lock(gLock);
        ++gWakes;
    }
    gChanged.notify_all();
}

int PendingSynchronizeCount() {
    std::lock_guard lock(gLock);
    return static_cast<int>(gQueue.size());
}

} // namespace platform
