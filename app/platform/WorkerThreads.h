// Short-lived worker threads of the window (the update check, the usage log):
// each gets the set's abort flag, and the window's tear-down raises it and
// joins every worker, so none outlives the window and none keeps the process
// waiting on the network.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace platform {

class TWorkerThreads {
public:
    using Body = std::function<void(const std::atomic<bool> &abort)>;

    TWorkerThreads() = default;
    ~TWorkerThreads() { AbortAndJoin(); }
    TWorkerThreads(const TWorkerThreads &) = delete;
    TWorkerThreads &operator=(const TWorkerThreads &) = delete;

    // Starts `body` on a new thread; nothing once aborted. Finished workers
    // are joined on the way.
    void Start(Body body);
    // Workers still running.
    int Running() const;
    // Raises the abort flag: sleepers wake, transfers end, nothing new starts.
    void Abort();
    // Raises the abort flag and waits for every worker.
    void AbortAndJoin();
    bool Aborted() const { return FAbort.load(std::memory_order_acquire); }
    // Sleeps up to `ms`; true when the set was aborted meanwhile.
    bool SleepOrAbort(int ms);

private:
    struct TWorker {
        std::thread thread;
        std::atomic<bool> done{false};
    };
    void ReapFinished();

    std::atomic<bool> FAbort{false};
    mutable std::mutex FLock;
    std::condition_variable_any FAborted;
    std::list<TWorker> FWorkers;
};

} // namespace platform
