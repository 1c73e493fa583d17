// Shared pieces of the whole-player benchmarks: programs started as a user
// starts them, their windows found and watched by their pixels on the X
// display, keys sent through XTest, and their CPU and memory read from /proc.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

// Xlib's own header is kept out: its macros clash with Qt's names.
struct _XDisplay;

namespace bench {

using XDisplay = ::_XDisplay;
using XWindow = unsigned long;

// A connection to the display named by DISPLAY (null when none), and its end.
XDisplay *open_display();
void close_display(XDisplay *d);

// ---- figures ---------------------------------------------------------------

// "1.23" with `digits` decimals, or "n/a" when absent.
std::string fmt(std::optional<double> v, int digits = 3);
// "0.87x" (a / b), or "n/a".
std::string ratio(std::optional<double> a, std::optional<double> b);
// Median of the values, or none when there are none.
std::optional<double> median_of(const std::vector<double> &v);
// The median with the rounds' range, "0.97 [0.91-1.21]"; the value alone for
// one round, "n/a" for none.
std::string fmt_range(const std::vector<double> &v, int digits = 3);

// ---- processes ---------------------------------------------------------------

// A program started in a process group of its own, its output in `log`.
// Every child still running when the benchmark ends (normally, by an
// exception or by SIGINT/SIGTERM) is killed with its group.
struct Child {
    pid_t pid = -1;
    double started = 0; // wall_now() just before the process was made
    std::string log;
};

// Starts argv[0] (searched in PATH) with `env` added to the environment
// ("NAME=value"); `two_cores` pins it to the two CPUs of pin_two_cores (0
// and 1 unless set). pid < 0 on failure.
Child spawn(const std::vector<std::string> &argv, const std::vector<std::string> &env,
            const std::string &log, bool two_cores);
// The CPUs the two-core runs are pinned to, for a machine where others work
// on CPUs 0 and 1.
void pin_two_cores(int first, int second);
bool alive(pid_t pid);
// Ends the child's group: SIGTERM, then SIGKILL after `grace_s`; reaps it.
void stop(Child &child, double grace_s = 3);
// The full path of a program in PATH, or empty.
std::string which(const std::string &program);

// ---- /proc ---------------------------------------------------------------------

// CPU time (user + system) of a process (all its threads) or of one thread.
std::optional<double> process_cpu(pid_t pid);
std::optional<double> thread_cpu(pid_t pid, pid_t tid);
// Sum over the threads of `pid` whose name is `name`.
double named_threads_cpu(pid_t pid, const char *name);
// Peak resident memory (VmHWM) in MiB.
std::optional<double> peak_rss_mib(pid_t pid);
// Resident memory now (VmRSS) in MiB.
std::optional<double> rss_mib(pid_t pid);
// The machine's load averages over 1, 5 and 15 minutes ("1.50 2.10 3.00").
std::string load_average();

// ---- X display -----------------------------------------------------------------

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};

// Counts over sampled pixels of an area.
struct Pixels {
    int samples = 0;
    int chroma = 0;      // clearly coloured (not black, grey or white)
    int red = 0;         // the colour clip's red
    int blue = 0;        // the colour clip's blue
    int accent = 0;      // the light blue of the player's enabled controls
    double share(int n) const { return samples ? static_cast<double>(n) / samples : 0; }
};

// The top-level windows that are shown now.
std::vector<XWindow> shown_top_levels(XDisplay *d);
// Waits until a top-level window of `pid` is shown (by _NET_WM_PID; a program
// that does not set it: the largest shown window not in `before`) and returns
// the largest such, or 0 after the time-out.
XWindow wait_window(XDisplay *d, pid_t pid, const std::vector<XWindow> &before, double timeout_s);
// The window's area on the screen (clipped to the screen), or empty when gone.
Rect screen_rect(XDisplay *d, XWindow w);
// Samples `rows` evenly spaced rows of `area` (every 4th pixel of each).
Pixels sample(XDisplay *d, const Rect &area, int rows);
// The part of a window that shows the picture, for sampling: the middle band
// (between a menu bar above and a control bar below).
Rect picture_band(const Rect &window);
// The control bar at the bottom of the player's window.
Rect control_bar(const Rect &window);
// Polls `test` on the window's pixels (about every 2 ms) until it holds;
// the wall time at which it first held, or none after the time-out or when
// `pid` (when > 0) ended.
std::optional<double> wait_pixels(XDisplay *d, XWindow w, pid_t pid, double timeout_s,
                                  Rect (*area)(const Rect &), int rows,
                                  bool (*test)(const Pixels &));
// The tests used with wait_pixels.
bool shows_picture(const Pixels &p);
bool controls_enabled(const Pixels &p);
enum class Colour { none, blue, red };
Colour colour_of(const Pixels &p);

// Gives `w` the keyboard focus and sends one press and release of `keysym`.
void send_key(XDisplay *d, XWindow w, unsigned long keysym);

// Moves and sizes a top-level window to cover the screen (there is no window
// manager to ask for full screen).
void cover_screen(XDisplay *d, XWindow w);

// Seek key to picture on the colour clip (clip_colour_steps), which plays in
// `w` from `first_picture` (wall time of its first frame, position 0): `seeks`
// times, the Right key (Left where a step forward would leave the clip)
// pressed well inside a step, and the time until the picture has the other
// colour. A seek whose picture did not come before the step's own end counts
// as missed. `pid` <= 0: the window belongs to this process.
struct SeekTimes {
    std::vector<double> times;
    int missed = 0;
};
SeekTimes seek_to_picture(XDisplay *d, XWindow w, pid_t pid, double first_picture, int seeks,
                          int clip_steps);

// The machine line of the report: CPU model, cores, X server, GL renderer.
std::string machine_description(XDisplay *d);

} // namespace bench
