#include "EventLoopWatch.h"

#include "ProcessThreads.h"

#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>

#include <algorithm>

namespace apptest {

namespace {

// The longest time between two looks that still tells one stretch: a look
// that comes later may have missed a return to the loop.
constexpr long long cLongestLookGapNs = 20'000'000;

long long NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

EventLoopWatch::EventLoopWatch(pid_t pid) : pid_(pid), thread_([this] { Run(); }) {}

EventLoopWatch::~EventLoopWatch() {
    stop_ = true;
    thread_.join();
}

std::chrono::milliseconds EventLoopWatch::LongestAway() const {
    return std::chrono::milliseconds(longestAwayMs_.load());
}

std::chrono::milliseconds EventLoopWatch::LongestOwn() const {
    return std::chrono::milliseconds(longestOwnMs_.load());
}

void EventLoopWatch::Run() {
    // Looks that come on time on a busy machine: where the system lets the
    // watch run ahead of ordinary work, it does. Where it does not, late looks
    // only cut stretches short.
    const sched_param priority{sched_get_priority_min(SCHED_FIFO)};
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority);
    const pid_t xserver = DisplayServerPid();
    pid_t reader = 0;
    // The processor waits that lengthen a stretch without the thread's doing.
    const auto waited = [&]() -> long long {
        if (!reader)
            reader = ThreadNamed(pid_, "QXcbEventQueue");
        long long sum = 0;
        for (const auto &[process, thread] :
             {std::pair{pid_, pid_}, std::pair{pid_, reader}, std::pair{xserver, xserver}}) {
            const long long ns = thread ? RunQueueWaitNs(process, thread) : 0;
            sum += std::max(ns, 0LL);
        }
        return sum;
    };
    // Where the current stretch away began and the waits until then; -1
    // while the thread is in the loop.
    long long awaySince = -1, waitedBefore = 0, lastLook = 0;
    while (!stop_) {
        // The waits are read first: a wait between the two reads lengthens
        // the stretch rather than shortening it.
        const long long waits = waited();
        const long long now = NowNs();
        const long call = SystemCallOf(pid_, pid_);
        if (call == -2)
            break;
        const bool late = now - lastLook > cLongestLookGapNs;
        lastLook = now;
        // Waiting for the display's answer is the display's share, whether
        // the thread reads the connection itself (poll) or another thread
        // reads it for it (a lock in the connection's library).
        if (call == SYS_poll || call == SYS_ppoll ||
            (call == SYS_futex && WaitsInLibrary(pid_, pid_, "libxcb"))) {
            awaySince = -1;
        } else if (awaySince < 0 || late) {
            awaySince = now;
            waitedBefore = waits;
        } else {
            longestAwayMs_ = std::max(longestAwayMs_.load(), (now - awaySince) / 1000000);
            longestOwnMs_ = std::max(longestOwnMs_.load(),
                                     (now - awaySince - (waits - waitedBefore)) / 1000000);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

} // namespace apptest
