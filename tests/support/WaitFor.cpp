/*
 * Checks a condition over and over until it holds or a deadline passes, pausing between checks
 * with a pause that tests can replace; the lock form reuses the same loop, with a pause that waits
 * on the condition variable.
 */
#include "WaitFor.h"

#include <algorithm>
#include <thread>

namespace testsupport {

namespace {

constexpr std::chrono::milliseconds cStep(20);

TPause &DefaultPause() {
    static TPause pause = Sleep;
    return pause;
}

} // namespace

void Sleep(std::chrono::milliseconds step) { std::this_thread::sleep_for(step); }

void SetDefaultPause(TPause pause) { DefaultPause() = std::move(pause); }

bool WaitFor(const std::function<bool()> &pred, std::chrono::milliseconds timeout) {
    return WaitFor(pred, timeout, DefaultPause());
}

bool WaitFor(const std::function<bool()> &pred, std::chrono::milliseconds timeout,
             const TPause &pause) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        // Rounded up, so 0.4 ms left becomes a 1 ms pause and one more check.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds::zero())
            return false;
        // Pauses at most 20 ms, or whatever is left: with 7 ms left it pauses 7 ms.
        pause(std::min(cStep, left));
    }
    return true;
}

bool WaitFor(std::unique_lock<std::mutex> &lock, std::condition_variable &changed,
             const std::function<bool()> &pred, std::chrono::milliseconds timeout) {
    return WaitFor(pred, timeout,
                   [&](std::chrono::milliseconds step) { changed.wait_for(lock, step); });
}

} // namespace testsupport
