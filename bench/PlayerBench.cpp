/*
 * Helpers for benchmarking a player run as its own process on an X display. spawn starts each
 * program in its own process group with a chosen environment, optional pinning to two cores and
 * output to a log; alive and stop reap them, and a signal handler and an exit hook kill any group
 * still listed in g_children. The /proc readers report CPU and memory; the X helpers find the
 * player's top-level window, sample screen pixels through the root window to detect a picture, a
 * colour or enabled controls, and send keys through XTest. A run usually goes spawn, wait_window,
 * wait_pixels or seek_to_picture, then stop.
 */
#include "PlayerBench.h"

#include "BenchSupport.h"

#include <X11/Xlib.h>

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

// The parent's environment, copied into each child by spawn.
extern char **environ;

namespace bench {

// ---- figures ---------------------------------------------------------------

std::string fmt(std::optional<double> v, int digits) {
    // A missing value prints as "n/a"; otherwise digits sets the decimals, 1.5 at 2 digits
    // printing "1.50".
    if (!v)
        return "n/a";
    char s[32];
    std::snprintf(s, sizeof s, "%.*f", digits, *v);
    return s;
}

std::string ratio(std::optional<double> a, std::optional<double> b) {
    // Either value missing, or a zero or negative divisor, gives "n/a"; 3 over 2 prints "1.50x".
    if (!a || !b || *b <= 0)
        return "n/a";
    char s[32];
    std::snprintf(s, sizeof s, "%.2fx", *a / *b);
    return s;
}

std::optional<double> median_of(const std::vector<double> &v) {
    if (v.empty())
        return std::nullopt;
    return median(v);
}

// Prints the median with the spread, {1,3,2} at 1 digit giving "2.0 [1.0-3.0]"; fewer than two
// values print the median alone or "n/a".
std::string fmt_range(const std::vector<double> &v, int digits) {
    const auto m = median_of(v);
    if (!m || v.size() < 2)
        return fmt(m, digits);
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    return fmt(m, digits) + " [" + fmt(*lo, digits) + "-" + fmt(*hi, digits) + "]";
}

// ---- processes ---------------------------------------------------------------

namespace {

// Guards g_children, g_reaped and the fork itself.
std::mutex g_children_lock;
// The cores spawn pins a child to when asked; pin_two_cores changes them.
int g_two_cores[2] = {0, 1};
std::set<pid_t> g_children; // process groups still to end
// Pids already reaped by alive, kept so no second waitpid is made on them.
std::set<pid_t> g_reaped;

// A negative pid signals the whole process group each child leads.
void kill_children() {
    // Also from a signal handler: no locking there, the set is only read.
    for (pid_t pid : g_children)
        kill(-pid, SIGKILL);
}

void on_signal(int sig) {
    kill_children();
    // 128 plus the signal number is the usual shell exit status for death by signal.
    _exit(128 + sig);
}

void install_cleanup() {
    static std::once_flag once;
    // call_once keeps the exit hook and handlers from being installed more than once, whichever
    // thread spawns first.
    std::call_once(once, [] {
        std::atexit(kill_children);
        struct sigaction sa {};
        sa.sa_handler = on_signal;
        sigaction(SIGINT, &sa, nullptr);
        sigaction(SIGTERM, &sa, nullptr);
        sigaction(SIGHUP, &sa, nullptr);
    });
}

} // namespace

std::string which(const std::string &program) {
    // A name with a slash is checked as given; otherwise each PATH entry is tried in order, with
    // "/usr/bin:/bin" when PATH is unset, and an empty string means not found.
    if (program.find('/') != std::string::npos)
        return access(program.c_str(), X_OK) == 0 ? program : std::string();
    const char *path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string full = dir + "/" + program;
        if (access(full.c_str(), X_OK) == 0)
            return full;
    }
    return {};
}

Child spawn(const std::vector<std::string> &argv, const std::vector<std::string> &env,
            const std::string &log, bool two_cores) {
    install_cleanup();
    Child child;
    child.log = log;
    const std::string path = which(argv.at(0));
    // An unknown program returns before any fork, so no pid is set.
    if (path.empty())
        return child;
    // Everything the child needs is made here: between fork and exec only
    // async-signal-safe calls are allowed.
    std::vector<std::string> envs;
    for (char **e = environ; *e; ++e) {
        const std::string entry = *e;
        // name is "NAME=" with the equals sign, so an entry is dropped only when env sets that
        // same variable; env's entries are then appended after the kept ones.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        if (std::none_of(env.begin(), env.end(),
                         [&](const std::string &x) { return x.rfind(name, 0) == 0; }))
            envs.push_back(entry);
    }
    envs.insert(envs.end(), env.begin(), env.end());
    std::vector<char *> cargv, cenv;
    for (const auto &a : argv)
        cargv.push_back(const_cast<char *>(a.c_str()));
    cargv.push_back(nullptr);
    for (const auto &e : envs)
        cenv.push_back(const_cast<char *>(e.c_str()));
    cenv.push_back(nullptr);
    // The CPU set is built here, before the fork, for the same reason.
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    CPU_SET(g_two_cores[0], &cpus);
    CPU_SET(g_two_cores[1], &cpus);
    // Both descriptors are close-on-exec; dup2 copies to 0, 1 and 2 do not keep that flag, so only
    // the standard streams reach the program.
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);

    // Holding the lock across the fork keeps stop and alive from running before the pid is in
    // g_children.
    std::lock_guard lock(g_children_lock);
    child.started = wall_now();
    const pid_t pid = fork();
    if (pid == 0) {
        // The child leads its own process group so one kill reaches everything it starts;
        // PR_SET_PDEATHSIG kills it if this process dies.
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (in >= 0)
            dup2(in, 0);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        if (two_cores)
            sched_setaffinity(0, sizeof cpus, &cpus);
        execve(path.c_str(), cargv.data(), cenv.data());
        // 127 marks a failed exec, as a shell does.
        _exit(127);
    }
    if (out >= 0)
        close(out);
    if (in >= 0)
        close(in);
    // A failed fork leaves the Child without a pid.
    if (pid > 0) {
        // Also from here, so a kill right after the fork finds the group.
        setpgid(pid, pid);
        g_children.insert(pid);
        child.pid = pid;
    }
    return child;
}

void pin_two_cores(int first, int second) {
    g_two_cores[0] = first;
    g_two_cores[1] = second;
}

bool alive(pid_t pid) {
    std::lock_guard lock(g_children_lock);
    // A pid already reaped is reported dead without asking the kernel again.
    if (pid <= 0 || g_reaped.count(pid))
        return false;
    int status = 0;
    // WNOHANG reaps an exited child at once and records it; a running child makes waitpid return
    // 0.
    if (waitpid(pid, &status, WNOHANG) == pid) {
        g_reaped.insert(pid);
        return false;
    }
    return true;
}

void stop(Child &child, double grace_s) {
    if (child.pid <= 0)
        return;
    const pid_t pid = child.pid;
    if (alive(pid)) {
        // SIGTERM to the group first, then up to grace_s of polling every 10 ms for the child to
        // exit.
        kill(-pid, SIGTERM);
        const double until = wall_now() + grace_s;
        while (alive(pid) && wall_now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The group too: whatever the program started goes with it.
    kill(-pid, SIGKILL);
    {
        std::lock_guard lock(g_children_lock);
        // Reaps the leader now unless alive already did, then forgets the pid in both sets.
        if (!g_reaped.count(pid))
            waitpid(pid, nullptr, 0);
        g_reaped.erase(pid);
        g_children.erase(pid);
    }
    child.pid = -1;
}

// ---- /proc ---------------------------------------------------------------------

namespace {

std::optional<double> stat_cpu(const std::string &path) {
    std::ifstream in(path);
    std::string text;
    // An unreadable or empty stat file gives no value.
    if (!std::getline(in, text))
        return std::nullopt;
    // The name (field 2) may hold spaces and parentheses: count from the last ')'.
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    // The text after ") " starts at field 3; the loop counts from 3, so fields 14 and 15, user and
    // system time in clock ticks, get their proc(5) numbers.
    std::istringstream fields(text.substr(close + 2));
    std::string f;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14)
            utime = std::stoull(f);
        if (i == 15)
            stime = std::stoull(f);
    }
    // Ticks over ticks per second: 250 ticks at 100 per second give 2.5 s.
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

} // namespace

std::optional<double> process_cpu(pid_t pid) {
    return stat_cpu("/proc/" + std::to_string(pid) + "/stat");
}

std::optional<double> thread_cpu(pid_t pid, pid_t tid) {
    return stat_cpu("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/stat");
}

double named_threads_cpu(pid_t pid, const char *name) {
    double total = 0;
    std::error_code error;
    // A process that is gone or unreadable sets the error code instead of throwing, and totals 0.
    for (const auto &task : std::filesystem::directory_iterator(
             "/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string c;
        // comm is the thread's name; all threads of that name are summed, and one that vanished
        // midway counts 0.
        if (std::getline(comm, c) && c == name)
            total += thread_cpu(pid, std::atoi(task.path().filename().c_str())).value_or(0);
    }
    return total;
}

namespace {

// A memory line of /proc/<pid>/status ("VmHWM:", "VmRSS:") in MiB.
std::optional<double> status_mib(pid_t pid, const std::string &field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    // The value is in kB, so 204800 kB gives 200 MiB; a missing field gives no value.
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field, 0) == 0)
            return std::atof(line.c_str() + field.size()) / 1024.0;
    return std::nullopt;
}

} // namespace

std::optional<double> peak_rss_mib(pid_t pid) { return status_mib(pid, "VmHWM:"); }
std::optional<double> rss_mib(pid_t pid) { return status_mib(pid, "VmRSS:"); }

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    // The first three fields are the 1, 5 and 15 minute load averages.
    if (!(in >> one >> five >> fifteen))
        return "n/a";
    return one + " " + five + " " + fifteen;
}

// ---- X display -----------------------------------------------------------------

XDisplay *open_display() { return XOpenDisplay(nullptr); }
void close_display(XDisplay *d) {
    if (d)
        XCloseDisplay(d);
}

namespace {

// A window that went away between listing and asking must not end the run.
int ignore_x_errors(Display *, XErrorEvent *) { return 0; }

std::optional<long> window_pid(XDisplay *d, Window w) {
    // The atom is looked up on the first call and kept for later ones.
    static Atom atom = XInternAtom(d, "_NET_WM_PID", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = nullptr;
    std::optional<long> pid;
    // Only a single 32-bit cardinal counts; Xlib hands 32-bit items back as long, hence the long
    // read.
    if (XGetWindowProperty(d, w, atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data && count == 1 && format == 32)
        pid = *reinterpret_cast<long *>(data);
    if (data)
        XFree(data);
    return pid;
}

} // namespace

std::vector<Window> shown_top_levels(XDisplay *d) {
    // The handler stays installed for the whole process, not only this call.
    XSetErrorHandler(ignore_x_errors);
    Window root_ret, parent;
    Window *children = nullptr;
    unsigned int n = 0;
    std::vector<Window> shown;
    if (!XQueryTree(d, DefaultRootWindow(d), &root_ret, &parent, &children, &n))
        return shown;
    for (unsigned int i = 0; i < n; ++i) {
        XWindowAttributes a;
        // Only viewable input-output windows count.
        if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable &&
            a.c_class == InputOutput)
            shown.push_back(children[i]);
    }
    if (children)
        XFree(children);
    return shown;
}

Window wait_window(XDisplay *d, pid_t pid, const std::vector<Window> &before, double timeout_s) {
    const double until = wall_now() + timeout_s;
    while (wall_now() < until && alive(pid)) {
        // Each pass picks the largest window owned by pid through _NET_WM_PID; failing that, the
        // largest window with no owner that was not in before.
        Window best = 0, fallback = 0;
        long best_area = 0, fallback_area = 0;
        for (Window w : shown_top_levels(d)) {
            const Rect r = screen_rect(d, w);
            const long area = static_cast<long>(r.w) * r.h;
            // Tiny windows are helpers (input, selection owners), not the player.
            if (r.w < 160 || r.h < 120)
                continue;
            const auto owner = window_pid(d, w);
            if (owner && *owner == pid && area > best_area) {
                best = w;
                best_area = area;
            } else if (!owner && std::find(before.begin(), before.end(), w) == before.end() &&
                       area > fallback_area) {
                fallback = w;
                fallback_area = area;
            }
        }
        if (best || fallback)
            return best ? best : fallback;
        // Polls every 2 ms until a window turns up, the timeout passes or the child exits; 0 means
        // none.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return 0;
}

Rect screen_rect(XDisplay *d, Window w) {
    XWindowAttributes a;
    Window child;
    int x = 0, y = 0;
    if (!XGetWindowAttributes(d, w, &a) ||
        !XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child))
        return {};
    const int sw = DisplayWidth(d, DefaultScreen(d)), sh = DisplayHeight(d, DefaultScreen(d));
    Rect r;
    // The rectangle is clipped to the screen: a 500-wide window at x = -100 gives x = 0 and w =
    // 400, and one wholly off screen gives an empty rectangle.
    r.x = std::max(0, x);
    r.y = std::max(0, y);
    r.w = std::min(sw, x + a.width) - r.x;
    r.h = std::min(sh, y + a.height) - r.y;
    if (r.w <= 0 || r.h <= 0)
        return {};
    return r;
}

Pixels sample(XDisplay *d, const Rect &area, int rows) {
    Pixels p;
    if (area.w <= 0 || area.h <= 0 || rows <= 0)
        return p;
    for (int i = 0; i < rows; ++i) {
        // Rows sit at the middle of equal bands: 4 rows over 400 px read offsets 50, 150, 250 and
        // 350.
        const int y = area.y + static_cast<int>((i + 0.5) * area.h / rows);
        // Read from the root: the screen as shown, child windows included.
        XImage *img = XGetImage(d, DefaultRootWindow(d), area.x, y, static_cast<unsigned>(area.w),
                                1, AllPlanes, ZPixmap);
        if (!img)
            continue;
        // Every fourth pixel of a row is sampled.
        for (int x = 0; x < area.w; x += 4) {
            const unsigned long px = XGetPixel(img, x, 0);
            // Pixels are read as 8 bits per channel, red, green and blue from bit 16 down.
            const int r = static_cast<int>((px >> 16) & 0xff), g = static_cast<int>((px >> 8) & 0xff),
                      b = static_cast<int>(px & 0xff);
            ++p.samples;
            // A spread of 64 or more between the channels counts as coloured, whatever the hue.
            if (std::max({r, g, b}) - std::min({r, g, b}) >= 64)
                ++p.chroma;
            if (r >= 150 && g < 120 && b < 120)
                ++p.red;
            if (b >= 150 && r < 120 && g < 120)
                ++p.blue;
            // accent counts strong blues with a fair amount of green.
            if (b >= 180 && g >= 120 && b - r >= 100)
                ++p.accent;
        }
        XDestroyImage(img);
    }
    return p;
}

Rect picture_band(const Rect &window) {
    // The band from 20% to 60% of the height: a 1000-px-high window at y = 0 gives y = 200 and
    // height 400.
    return {window.x, window.y + window.h * 2 / 10, window.w, window.h * 4 / 10};
}

Rect control_bar(const Rect &window) {
    // The bottom 60 px, or the whole window when it is lower than that.
    const int h = std::min(window.h, 60);
    return {window.x, window.y + window.h - h, window.w, h};
}

bool shows_picture(const Pixels &p) { return p.share(p.chroma) >= 0.25; }
// The enabled volume bar and logo give a few dozen samples; disabled, none.
bool controls_enabled(const Pixels &p) { return p.accent >= 8; }

Colour colour_of(const Pixels &p) {
    // A colour wins only with at least 30% of the samples and more than three times the other
    // colour's count.
    if (p.share(p.blue) >= 0.3 && p.blue > 3 * p.red)
        return Colour::blue;
    if (p.share(p.red) >= 0.3 && p.red > 3 * p.blue)
        return Colour::red;
    return Colour::none;
}

std::optional<double> wait_pixels(XDisplay *d, Window w, pid_t pid, double timeout_s,
                                  Rect (*area)(const Rect &), int rows,
                                  bool (*test)(const Pixels &)) {
    const double until = wall_now() + timeout_s;
    // A pid of 0 or less means no process to watch; otherwise the wait also ends when it exits.
    // The window is measured on each pass, so moves and resizes are followed.
    while (wall_now() < until && (pid <= 0 || alive(pid))) {
        const Rect r = screen_rect(d, w);
        // A window with no visible area is not sampled.
        if (r.w > 0 && test(sample(d, area(r), rows)))
            return wall_now();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return std::nullopt;
}

void send_key(XDisplay *d, Window w, unsigned long keysym) {
    XRaiseWindow(d, w);
    // Raised and focused first, since the fake key events go to the focused window.
    XSetInputFocus(d, w, RevertToPointerRoot, CurrentTime);
    const KeyCode code = XKeysymToKeycode(d, keysym);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    XFlush(d);
}

void cover_screen(XDisplay *d, Window w) {
    const int screen = DefaultScreen(d);
    XMoveResizeWindow(d, w, 0, 0, static_cast<unsigned>(DisplayWidth(d, screen)),
                      static_cast<unsigned>(DisplayHeight(d, screen)));
    XFlush(d);
}

SeekTimes seek_to_picture(XDisplay *d, XWindow w, pid_t pid, double first_picture, int seeks,
                          int clip_steps) {
    // The clip is clip_steps steps of kColourStepSeconds, so 6 steps give 30 s.
    const double step = kColourStepSeconds, length = clip_steps * step;
    // The position is followed on the wall clock from a known point: the
    // first picture (0 s), then each seek's picture (its target).
    double base_pos = 0, base_time = first_picture, last_press = 0;
    SeekTimes result;
    // The + turns each lambda into a plain function pointer, as wait_pixels wants; the test waits
    // for the colour opposite the one shown.
    auto other = [](Colour c) {
        return c == Colour::blue ? +[](const Pixels &p) { return colour_of(p) == Colour::red; }
                                 : +[](const Pixels &p) { return colour_of(p) == Colour::blue; };
    };
    for (int i = 0; i < seeks && (pid <= 0 || alive(pid)); ++i) {
        // Press well inside a step, so neither the step's natural end nor a
        // seek to the nearest key frame can change the colour by itself.
        const double now = wall_now();
        // The position inside the current step, estimated from the last known point on the wall
        // clock.
        const double in_step = std::fmod(base_pos + now - base_time, step);
        // Keeps at least 1 s between presses.
        double wait = std::max(0.0, last_press + 1.0 - now);
        if (in_step + wait < 1.0 || in_step + wait > 3.0)
            wait = in_step + wait < 1.0 ? 1.0 - in_step : step - in_step + 1.0;
        std::this_thread::sleep_for(std::chrono::duration<double>(wait));
        const Colour before = colour_of(sample(d, picture_band(screen_rect(d, w)), 8));
        // With no blue or red in the picture the seek cannot be judged, so it counts as missed and
        // no key is sent.
        if (before == Colour::none) {
            std::printf("    seek %d: no clip colour in the picture before the key\n", i + 1);
            ++result.missed;
            continue;
        }
        // In a 30 s clip a press at 10 s goes forward; one at 20 s goes back, since 20 is not
        // below half the length.
        const double pos = base_pos + wall_now() - base_time;
        // Forward while a step forward stays well inside the clip.
        const bool forward = pos + step < length - 2.5 && pos < length / 2;
        const double press = wall_now();
        send_key(d, w, forward ? XK_Right : XK_Left);
        last_press = press;
        // Only a change before the step's own end is the seek's picture.
        const double natural_end = step - std::fmod(pos, step) - 0.15;
        // The wait is the time left in the step less 0.15 s: at 11.2 s, 5 - 1.2 - 0.15 = 3.65 s.
        const auto shown = wait_pixels(d, w, pid, natural_end, picture_band, 8, other(before));
        if (!shown) {
            ++result.missed;
            std::printf("    seek %d (%s at %.1f s): no new picture before the step's own end\n",
                        i + 1, forward ? "Right" : "Left", pos);
            // Where it plays now is unknown: take it from the next change of
            // colour, a step's end if the seek did not move the playback.
            const auto change = wait_pixels(d, w, pid, step + 1, picture_band, 8, other(before));
            // With no change at all the position cannot be recovered, so the seeks end here.
            if (!change)
                return result;
            // Colours change on step boundaries, so the position at the change is rounded to the
            // nearest multiple of the step.
            base_pos = std::round((pos + *change - press) / step) * step;
            base_time = *change;
            continue;
        }
        // The latency from key press to the new colour on screen.
        result.times.push_back(*shown - press);
        // A seek that worked moves one step, and its picture's time becomes the new reference.
        base_pos = pos + (forward ? step : -step);
        base_time = *shown;
    }
    return result;
}

// ---- machine -------------------------------------------------------------------

namespace {

std::string gl_renderer(XDisplay *d) {
    // Any RGBA visual will do: the context exists only to ask for the renderer name.
    int attrs[] = {GLX_RGBA, None};
    XVisualInfo *vi = glXChooseVisual(d, DefaultScreen(d), attrs);
    if (!vi)
        return "no GLX";
    std::string renderer = "unknown";
    XSetWindowAttributes swa{};
    swa.colormap = XCreateColormap(d, DefaultRootWindow(d), vi->visual, AllocNone);
    // An 8-by-8 window, never mapped, gives the context a drawable.
    const Window win = XCreateWindow(d, DefaultRootWindow(d), 0, 0, 8, 8, 0, vi->depth,
                                     InputOutput, vi->visual, CWColormap, &swa);
    if (GLXContext ctx = glXCreateContext(d, vi, nullptr, True)) {
        if (glXMakeCurrent(d, win, ctx)) {
            if (const auto *s = glGetString(GL_RENDERER))
                renderer = reinterpret_cast<const char *>(s);
            // Everything made here is released, whether or not the context could be made current.
            glXMakeCurrent(d, None, nullptr);
        }
        glXDestroyContext(d, ctx);
    }
    XDestroyWindow(d, win);
    XFreeColormap(d, swa.colormap);
    XFree(vi);
    return renderer;
}

} // namespace

std::string machine_description(XDisplay *d) {
    std::string cpu = "unknown CPU";
    std::ifstream info("/proc/cpuinfo");
    for (std::string line; std::getline(info, line);)
        if (line.rfind("model name", 0) == 0) {
            // The text after "model name: " of the first processor listed.
            cpu = line.substr(line.find(':') + 2);
            break;
        }
    // The release number is split by decimal places: 12101004 gives 1.21.1.
    const int release = VendorRelease(d);
    char text[512];
    // If the text outgrows 512 bytes, snprintf truncates it rather than overflowing the buffer.
    std::snprintf(text, sizeof text,
                  "%s, %u cores; X server %s %d.%d.%d (screen %dx%dx%d); GL renderer %s", cpu.c_str(),
                  std::thread::hardware_concurrency(), ServerVendor(d), release / 10000000,
                  release / 100000 % 100, release / 1000 % 100, DisplayWidth(d, DefaultScreen(d)),
                  DisplayHeight(d, DefaultScreen(d)), DefaultDepth(d, DefaultScreen(d)),
                  gl_renderer(d).c_str());
    return text;
}

} // namespace bench
