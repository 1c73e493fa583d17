// How long another process's user-interface thread stays away from its event
// loop on its own account. The thread is looked at every few milliseconds
// through /proc: in a stretch in which it is anywhere but in the event loop's
// wait for events (poll) or in a wait for the display's answer, what counts
// is the processor time it used while running and the time it waited
// elsewhere (a lock, another of its threads, a file), less what it, the
// toolkit's thread reading the display connection and the X server waited
// for a processor meanwhile. A busy machine does not lengthen that by its
// scheduling alone, as it does the round trips of a ping through the X
// server.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace apptest {

class EventLoopWatch {
public:
    // Watches the main thread of process `pid`, which the caller may trace
    // (its parent may).
    explicit EventLoopWatch(pid_t pid);
    ~EventLoopWatch();
    EventLoopWatch(const EventLoopWatch &) = delete;
    EventLoopWatch &operator=(const EventLoopWatch &) = delete;

    // Times the thread was looked at; none where /proc does not tell.
    int Looks() const { return looks_.load(); }
    // The longest stretch seen away from the event loop; one still going
    // counts.
    std::chrono::milliseconds LongestAway() const;
    // The longest time of its own in a stretch.
    std::chrono::milliseconds LongestOwn() const;

private:
    void Run();

    const pid_t pid_;
    std::atomic<bool> stop_{false};
    std::atomic<int> looks_{0};
    std::atomic<long long> longestAwayMs_{0};
    std::atomic<long long> longestOwnMs_{0};
    std::thread thread_;
};

} // namespace apptest
