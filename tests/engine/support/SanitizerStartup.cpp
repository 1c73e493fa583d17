// Sanitizer builds only: what the leak check looks at, and how it names it.
//
// It skips what shared libraries allocate in their own load-time
// initialisers, before main, and what GLib allocates while it interns a string
// (a quark). GLib keeps its quark table for the process and, each time the
// table grows (every 2,048 quarks), drops the pointer to the old one on purpose
// (readers use it without a lock), so nothing can free it. The first table
// dates from before main; a test process that makes two of its media files
// itself and then plays them passes 4,096 quarks and drops the second table,
// 32 KiB, after main (only now and then, as the test processes running beside
// it may have made the shared files first). Its allocation stack ends inside
// GLib (GLib has no frame pointers), so it cannot be told apart by a
// suppression without hiding every other GLib allocation, ours included.
// Everything else allocated from main on is checked.
//
// No library is unloaded while a test runs. The GL driver is loaded and
// unloaded with each GL display; a leak left behind by an unloaded library
// has no library name at the end, so it could neither be told apart from ours
// nor be suppressed by the library that made it.
#include <sanitizer/lsan_interface.h>

#include <glib.h>

#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <dlfcn.h>
#include <fstream>
#include <string>
#include <thread>

extern "C" [[gnu::visibility("default")]] int dlclose(void *) { return 0; }

namespace {

// Runs before any shared library's initialiser (executables only).
void checks_off() { __lsan_disable(); }
[[gnu::section(".preinit_array"), gnu::used]] void (*const preinit)() = checks_off;

// The process's threads, and whether one of them is one of GLib's idle pool
// threads under the pool's own name ("pool-" and the program's name).
struct Threads {
    int count = 0;
    bool pool = false;
};

Threads threads_now() {
    Threads t;
    DIR *tasks = opendir("/proc/self/task");
    if (!tasks)
        return t;
    while (const dirent *task = readdir(tasks)) {
        if (task->d_name[0] == '.')
            continue;
        ++t.count;
        std::ifstream comm(std::string("/proc/self/task/") + task->d_name + "/comm");
        std::string name;
        t.pool = t.pool || (std::getline(comm, name) && name.rfind("pool-", 0) == 0);
    }
    closedir(tasks);
    return t;
}

// Before the exit-time leak check: an idle pool thread ends on its own idle
// time-out, and one that ends while the check runs has already been dropped
// from the threads the check reads, yet its thread-local slice cache (2,032
// bytes from g_malloc0, made again by GLib's own thread clean-up) is not
// freed yet, so it is reported as a leak now and then; a thread that ends
// while the check stops every thread has also made the check itself fail.
// Ending those threads first, and waiting until the process's threads stay
// the same for a while, leaves nothing in between. The framework's streaming
// threads return to the pool under the name of their last task, so the pool's
// own count is asked as well as the names.
void end_idle_pool_threads() {
    g_thread_pool_set_max_unused_threads(0);
    g_thread_pool_stop_unused_threads();
    using clock = std::chrono::steady_clock;
    const auto until = clock::now() + std::chrono::seconds(30);
    Threads last = threads_now();
    auto settled_since = clock::now();
    while (clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const Threads now = threads_now();
        if (now.count != last.count)
            settled_since = clock::now();
        last = now;
        if (!now.pool && g_thread_pool_get_num_unused_threads() == 0 &&
            clock::now() - settled_since >= std::chrono::milliseconds(200))
            break;
    }
}

// Runs after every shared library's initialiser, before main. The sanitizer
// registered its exit-time check before this, so the hand-over here runs
// first.
[[gnu::constructor(101)]] void checks_on() {
    __lsan_enable();
    atexit(end_idle_pool_threads);
}

template <typename R> using InternFn = R (*)(const char *);

template <typename R> InternFn<R> glib_own(const char *name) {
    return reinterpret_cast<InternFn<R>>(dlsym(RTLD_NEXT, name));
}

// GLib's own function, with nothing this thread allocates meanwhile checked.
template <typename R> R unchecked(InternFn<R> glib, const char *string) {
    __lsan::ScopedDisabler off;
    return glib(string);
}

} // namespace

// GLib's quark makers, as every other library calls them (GLib's own calls
// bind inside GLib and stay as they are). The executable exports these
// (CMakeLists.txt), so the loader binds those calls here.
extern "C" [[gnu::visibility("default")]] unsigned g_quark_from_string(const char *string) {
    static const auto glib = glib_own<unsigned>("g_quark_from_string");
    return unchecked(glib, string);
}

extern "C" [[gnu::visibility("default")]] unsigned g_quark_from_static_string(const char *string) {
    static const auto glib = glib_own<unsigned>("g_quark_from_static_string");
    return unchecked(glib, string);
}

extern "C" [[gnu::visibility("default")]] const char *g_intern_string(const char *string) {
    static const auto glib = glib_own<const char *>("g_intern_string");
    return unchecked(glib, string);
}

extern "C" [[gnu::visibility("default")]] const char *g_intern_static_string(const char *string) {
    static const auto glib = glib_own<const char *>("g_intern_static_string");
    return unchecked(glib, string);
}
