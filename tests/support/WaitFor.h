// Waiting for a condition in a test: the one helper of the engine's, the
// player's and the benchmarks' tests. Conditions are checked again and again
// with a generous time-out, never after a fixed sleep.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace testsupport {

// What a wait does between two checks, for about `step`.
using TPause = std::function<void(std::chrono::milliseconds step)>;

// Sleeps for the step.
void Sleep(std::chrono::milliseconds step);

// The pause of every wait that names none: Sleep, unless the test program's
// main sets another (the player's tests serve the window's events meanwhile).
void SetDefaultPause(TPause pause);

// Checks `pred` until it holds; false when it still fails at the time-out.
bool WaitFor(const std::function<bool()> &pred,
             std::chrono::milliseconds timeout = std::chrono::seconds(30));
bool WaitFor(const std::function<bool()> &pred, std::chrono::milliseconds timeout,
             const TPause &pause);
// As above with `pred` checked under `lock`, which is let go meanwhile: woken
// by `changed` and, for conditions that change without it, every step.
bool WaitFor(std::unique_lock<std::mutex> &lock, std::condition_variable &changed,
             const std::function<bool()> &pred,
             std::chrono::milliseconds timeout = std::chrono::seconds(30));

} // namespace testsupport
