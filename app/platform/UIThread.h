// Hand-overs to the user-interface thread: a worker runs a routine there and
// waits for it, and the user-interface thread keeps serving such hand-overs
// while it waits for a worker, so neither waits for the other for ever.
#pragma once

#include <functional>

namespace platform {

bool IsUIThread();

// Runs `fn` on the user-interface thread and returns once it has run (in
// place when called there). An exception of `fn` is raised again here.
void Synchronize(const std::function<void()> &fn);

// User-interface thread only: runs the hand-overs that are waiting.
void CheckSynchronize();

// User-interface thread only: serves hand-overs until `done()` holds. A
// worker that makes `done()` true calls WakeWaiters: the wait has no
// time-out of its own.
void WaitServing(const std::function<bool()> &done);
void WakeWaiters();

// Hand-overs waiting to be served.
int PendingSynchronizeCount();

} // namespace platform
