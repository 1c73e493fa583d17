/*
 * Keeps the workers in a std::list, so each thread holds a stable reference to its own entry while
 * others are added or erased. FLock guards the list and serves SleepOrAbort's wait. The abort flag
 * is atomic, so bodies read it without the lock.
 */
#include "WorkerThreads.h"

#include "UIThread.h"

#include <chrono>
#include <condition_variable>

namespace platform {

void TWorkerThreads::Start(Body body) {
    std::lock_guard lock(FLock);
    if (FAbort.load(std::memory_order_acquire))
        return;
    ReapFinished();
    TWorker &worker = FWorkers.emplace_back();
    // &worker stays valid: list nodes never move, and an entry is erased only after its thread has
    // set done and been joined.
    worker.thread = std::thread([this, &worker, body = std::move(body)] {
        try {
            // An exception from the body is swallowed, so done is still set and the thread ends
            // normally.
            body(FAbort);
        } catch (...) {
        }
        worker.done.store(true, std::memory_order_release);
        // A tear-down may be waiting for the workers while it serves hand-overs.
        WakeWaiters();
    });
}

void TWorkerThreads::ReapFinished() {
    for (auto it = FWorkers.begin(); it != FWorkers.end();) {
        if (it->done.load(std::memory_order_acquire)) {
            it->thread.join();
            it = FWorkers.erase(it);
        } else {
            ++it;
        }
    }
}

int TWorkerThreads::Running() const {
    std::lock_guard lock(FLock);
    int running = 0;
    for (const TWorker &w : FWorkers)
        running += w.done.load(std::memory_order_acquire) ? 0 : 1;
    return running;
}

void TWorkerThreads::Abort() {
    {
        std::lock_guard lock(FLock);
        // Stored under FLock, so a SleepOrAbort between its predicate check and its sleep cannot
        // miss the notify.
        FAbort.store(true, std::memory_order_release);
    }
    FAborted.notify_all();
}

void TWorkerThreads::AbortAndJoin() {
    Abort();
    std::list<TWorker> workers;
    {
        std::lock_guard lock(FLock);
        // The list is swapped out, so the joins run without FLock, and a worker calling Start,
        // Running or SleepOrAbort meanwhile is not kept waiting on it.
        workers.swap(FWorkers);
    }
    for (TWorker &w : workers)
        if (w.thread.joinable())
            w.thread.join();
}

bool TWorkerThreads::SleepOrAbort(int ms) {
    std::unique_lock lock(FLock);
    return FAborted.wait_for(lock, std::chrono::milliseconds(ms),
                             [this] { return FAbort.load(std::memory_order_acquire); });
}

} // namespace platform
