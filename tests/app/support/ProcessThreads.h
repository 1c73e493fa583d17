// What /proc tells of another process's threads and of the display server:
// the time a thread has waited for a processor, and where a thread waits.
#pragma once

#include <sys/types.h>

#include <QByteArray>

namespace apptest {

// How long thread `tid` of process `pid` has run so far and waited for a
// processor (the scheduler's run-queue delay), in ns; -1 each when the system
// does not tell.
struct SchedTimes {
    long long ranNs = -1;
    long long waitedNs = -1;
};
SchedTimes SchedTimesOf(pid_t pid, pid_t tid);
// The X server's process, from the display's lock file; 0 when unknown.
pid_t DisplayServerPid();
// The thread of process `pid` named `name`; 0 when there is none.
pid_t ThreadNamed(pid_t pid, const QByteArray &name);
// True when thread `tid` of process `pid`, stopped in a system call, was
// called there from the library whose file name contains `library`: one of
// the addresses nearest the top of its stack lies in that library's code.
bool WaitsInLibrary(pid_t pid, pid_t tid, const QByteArray &library);
// The system call thread `tid` of process `pid` waits in: its number, -1
// while it runs, -2 when the thread has gone.
long SystemCallOf(pid_t pid, pid_t tid);

} // namespace apptest
