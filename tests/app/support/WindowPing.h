// How long another process's window keeps the display waiting: the window
// manager's ping (_NET_WM_PING) sent to its window through the X server, again
// as soon as it answers. The toolkit answers on the process's user-interface
// thread, so the longest round trip is the longest time that thread was kept
// from its events.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <thread>

typedef struct _XDisplay Display;

namespace apptest {

// The viewable top-level window (a child of the root) whose _NET_WM_PID is
// `pid`, the topmost first; 0 when none.
unsigned long ShownWindowOf(Display *display, pid_t pid);

class WindowPinger {
public:
    // Pings the shown top-level window of process `pid` once it has one.
    explicit WindowPinger(pid_t pid);
    ~WindowPinger();
    WindowPinger(const WindowPinger &) = delete;
    WindowPinger &operator=(const WindowPinger &) = delete;

    // Pings answered so far.
    int Answered() const { return answered_.load(); }
    // The longest round trip so far; a ping still waiting counts with the
    // time it has waited.
    std::chrono::milliseconds Longest() const;

private:
    void Run();

    const pid_t pid_;
    std::atomic<bool> stop_{false};
    std::atomic<int> answered_{0};
    std::atomic<long long> longestMs_{0};
    std::atomic<long long> waitingSinceMs_{-1};
    std::thread thread_;
};

} // namespace apptest
