#include "EventLoopWatch.h"

#include "ProcessThreads.h"

#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>

#include <algorithm>

namespace apptest {

namespace {

// The longest time between two looks that still tells one stretch: a look
// that comes later may have missed a return to the loop, and a new stretch
// begins there.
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
    struct Look {
        long long at = 0;
        long call = 0;
        long long ran = 0;   // what the thread has run
        long long waits = 0; // the processor waits that lengthen a stretch
                             // without the thread's doing
    };
    const auto look = [&] {
        if (!reader)
            reader = ThreadNamed(pid_, "QXcbEventQueue");
        Look now;
        for (const auto &[process, thread] :
             {std::pair{pid_, pid_}, std::pair{pid_, reader}, std::pair{xserver, xserver}}) {
            const SchedTimes times = thread ? SchedTimesOf(process, thread) : SchedTimes{};
            now.waits += std::max(times.waitedNs, 0LL);
            if (thread == pid_)
                now.ran = times.ranNs;
        }
        // The times first: a wait between the reads lengthens the stretch
        // rather than shortening it.
        now.at = NowNs();
        now.call = SystemCallOf(pid_, pid_);
        return now;
    };
    Look previous;
    // Since when the thread is away and what of that is its own; -1 while it
    // is in the loop.
    long long awaySince = -1, own = 0;
    while (!stop_) {
        const Look now = look();
        if (now.call == -2)
            break;
        ++looks_;
        // Waiting for the display's answer is the display's share, whether
        // the thread reads the connection itself (poll) or another thread
        // reads it for it (a lock in the connection's library).
        const bool inLoop = now.call == SYS_poll || now.call == SYS_ppoll ||
                            (now.call == SYS_futex && WaitsInLibrary(pid_, pid_, "libxcb"));
        if (awaySince >= 0 && !inLoop && now.at - previous.at <= cLongestLookGapNs) {
            // Since the last look: what the thread ran while it was running
            // (a processor the machine takes from it, in ways the scheduler
            // does not count, is not its doing); all but the processor waits
            // while it waited elsewhere.
            own += previous.call == -1
                       ? std::max(now.ran - previous.ran, 0LL)
                       : std::max(now.at - previous.at - (now.waits - previous.waits), 0LL);
            longestAwayMs_ = std::max(longestAwayMs_.load(), (now.at - awaySince) / 1000000);
            longestOwnMs_ = std::max(longestOwnMs_.load(), own / 1000000);
        } else if (!inLoop) {
            awaySince = now.at;
            own = 0;
        } else {
            awaySince = -1;
        }
        previous = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

} // namespace apptest
