// The whole player as a user starts it (<bundle>/Vireo <clip>), measured from
// outside and side by side with gst-play-1.0 and mpv on the same 1080p30
// H.264 + Vorbis clip, each drawing into its own window on this display:
//   1. start-up: process start to the control bar enabled (the player alone,
//      no file), seen in the window's pixels: the enabled controls' light blue;
//   2. open to picture: process start with the clip to its first frame in the
//      window (the window's middle band turns from black to colour);
//   3. playback cost: CPU time and peak resident memory of the process over
//      10 s of playback from the first frame, on all cores and pinned to two,
//      mpv's window the size of the player's view,
//      with the frames dropped (GStreamer's QoS log for the two GStreamer
//      players, mpv's own counters) and the player's own work (its user-
//      interface thread and its refresh thread);
//   4. seek key to picture: the Right/Left key sent to the window while a clip
//      of coloured steps plays, to the picture of the next step, with a key
//      frame every 30 and every 250 frames, the first seek of a run apart
//      from the later ones, against mpv's precise seeks;
//   5. memory from file to file: resident memory after 10, 50 and 100 short
//      1080p clips opened one after another in one running program;
//   6. playback cost full screen: as 3., all cores, every window covering
//      the screen;
//   7. 8K H.264 on the command line: process start to its first picture and
//      the peak resident memory over the start and 10 s of playback.
//   bench_player [--rounds N] [--player PATH] [--seeks N] [--file-rounds N] [--only FIGURE]
//                [--two-cores A,B]
// A program that is missing or fails shows "n/a". Run it under a display with
// no window manager (xvfb-run): windows are found as the display's top levels.
#include "BenchSupport.h"
#include "PlayerBench.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr double kTimeout = 30;      // any single wait: a window, a picture
constexpr double kPlaySeconds = 10;  // the span of the playback cost
constexpr int kClipSeconds = 15;
constexpr int kColourSteps = 6;

enum class Kind { player, gst_play, mpv };

struct Program {
    const char *name;
    Kind kind;
    std::string path; // empty: not available
};

struct Options {
    int rounds = 5;
    int seeks = 4;
    int file_rounds = 1;
    std::string only; // one figure's name, or empty for all
    std::string player = VIREO_PROGRAM_FILE;
    int two_cores[2] = {0, 1};
};

std::string g_work; // logs, settings folder, mpv's socket

std::vector<std::string> command(const Program &p, const std::string &clip) {
    std::vector<std::string> argv{p.path};
    if (p.kind == Kind::mpv)
        argv.push_back("--input-ipc-server=" + g_work + "/mpv.sock");
    if (!clip.empty())
        argv.push_back(clip);
    return argv;
}

std::vector<std::string> environment(const Program &p, bool qos_log) {
    // The player's settings stay in a folder of the run, written by the
    // unmeasured first start, as on a machine where it has run before.
    std::vector<std::string> env{"XDG_CONFIG_HOME=" + g_work + "/config", "QT_QPA_PLATFORM=xcb"};
    // Late frames: the sinks' drops (debug level) and the decoder's QoS drops
    // (warning level), about a hundred short lines a second.
    if (qos_log && p.kind != Kind::mpv)
        env.insert(env.end(), {"GST_DEBUG=GST_QOS:5,videodecoder:2", "GST_DEBUG_NO_COLOR=1"});
    return env;
}

// A started program with its window, or why not.
struct Run {
    bench::Child child;
    bench::XWindow window = 0;
    std::vector<bench::XWindow> before;
};

Run start(bench::XDisplay *d, const Program &p, const std::vector<std::string> &argv,
          bool two_cores, bool qos_log, const std::string &what) {
    Run run;
    run.before = bench::shown_top_levels(d);
    run.child = bench::spawn(argv, environment(p, qos_log),
                             g_work + "/" + p.name + "-" + what + ".log", two_cores);
    if (run.child.pid > 0)
        run.window = bench::wait_window(d, run.child.pid, run.before, kTimeout);
    if (!run.window)
        std::printf("    %s: no window (see %s)\n", p.name, run.child.log.c_str());
    return run;
}

Run start(bench::XDisplay *d, const Program &p, const std::string &clip, bool two_cores, bool qos_log,
          const std::string &what) {
    return start(d, p, command(p, clip), two_cores, qos_log, what);
}

// The wall time of the first frame in the window.
std::optional<double> first_picture(bench::XDisplay *d, const Program &p, const Run &run) {
    if (!run.window)
        return std::nullopt;
    auto t = bench::wait_pixels(d, run.window, run.child.pid, kTimeout, bench::picture_band, 6,
                                bench::shows_picture);
    if (!t)
        std::printf("    %s: no picture (see %s)\n", p.name, run.child.log.c_str());
    return t;
}

// mpv's answer line to one command (a JSON array) over its IPC socket, or none.
std::optional<std::string> mpv_request(const std::string &command) {
    const std::string path = g_work + "/mpv.sock";
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    std::optional<std::string> answer_line;
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) {
        const std::string request = R"({"command":)" + command + R"(,"request_id":7})" + "\n";
        if (write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
            std::string reply;
            const double until = bench::wall_now() + 3;
            // Events may come first: read lines until the answer.
            while (!answer_line && bench::wall_now() < until) {
                pollfd pfd{fd, POLLIN, 0};
                if (poll(&pfd, 1, 100) <= 0)
                    continue;
                char buf[4096];
                const ssize_t n = read(fd, buf, sizeof buf);
                if (n <= 0)
                    break;
                reply.append(buf, static_cast<size_t>(n));
                std::smatch m;
                static const std::regex answer(
                    R"re(\{[^\n]*"request_id":7[^\n]*\})re");
                if (std::regex_search(reply, m, answer))
                    answer_line = m.str();
            }
        }
    }
    if (fd >= 0)
        close(fd);
    return answer_line;
}

// mpv's property over its IPC socket, or none.
std::optional<double> mpv_property(const std::string &name) {
    const auto line = mpv_request(R"(["get_property",")" + name + R"("])");
    static const std::regex data(R"re("data":(-?[0-9.]+))re");
    std::smatch m;
    if (line && std::regex_search(*line, m, data))
        return std::atof(m.str(1).c_str());
    return std::nullopt;
}

// Frames dropped according to a GStreamer program's QoS log, read up to
// `until` bytes (the end of the measured span; what comes after is the
// program being stopped): each sink's last "dropped" count plus the decoder's
// QoS drops; none without any QoS line.
std::optional<double> gst_dropped(const std::string &log, std::uintmax_t until) {
    std::ifstream in(log);
    static const std::regex sink_line(R"re(:<([^>]+)> qos: rendered [0-9]+, dropped ([0-9]+))re");
    std::map<std::string, long> per_sink;
    long decoder = 0;
    bool seen = false;
    for (std::string line; in.tellg() >= 0 && static_cast<std::uintmax_t>(in.tellg()) < until &&
                           std::getline(in, line);) {
        if (line.find("GST_QOS") == std::string::npos &&
            line.find("due to QoS") == std::string::npos)
            continue;
        seen = true;
        std::smatch m;
        if (std::regex_search(line, m, sink_line))
            per_sink[m.str(1)] = std::max(per_sink[m.str(1)], std::atol(m.str(2).c_str()));
        else if (line.find("Dropping frame due to QoS") != std::string::npos)
            ++decoder;
    }
    if (!seen)
        return std::nullopt;
    long total = decoder;
    for (const auto &[sink, n] : per_sink)
        total += n;
    return static_cast<double>(total);
}

// ---- the figures ---------------------------------------------------------------

struct Startup {
    std::vector<double> window, enabled;
};

Startup measure_startup(bench::XDisplay *d, const Program &player, int rounds) {
    Startup s;
    for (int r = 0; r <= rounds; ++r) {
        Run run = start(d, player, "", false, false, "startup");
        std::optional<double> enabled;
        if (run.window)
            enabled = bench::wait_pixels(d, run.window, run.child.pid, kTimeout,
                                         bench::control_bar, 20, bench::controls_enabled);
        bench::stop(run.child);
        if (r == 0)
            continue; // the first start writes the settings and warms the caches
        if (!enabled) {
            std::printf("  round %d: the control bar was not enabled\n", r);
            continue;
        }
        s.enabled.push_back(*enabled - run.child.started);
        std::printf("  round %d: control bar enabled %.3f s\n", r, s.enabled.back());
        std::fflush(stdout);
    }
    return s;
}

// The wall time from process start to the window shown, for the start-up's
// split; measured in its own rounds so polling one does not delay the other.
std::vector<double> measure_window_shown(bench::XDisplay *d, const Program &player, int rounds) {
    std::vector<double> v;
    for (int r = 0; r < rounds; ++r) {
        Run run = start(d, player, "", false, false, "window");
        if (run.window)
            v.push_back(bench::wall_now() - run.child.started);
        bench::stop(run.child);
    }
    return v;
}

using PerProgram = std::map<std::string, std::vector<double>>;

// Runs `each` for every program found in rounds `first`..`last`, the programs
// taking turns at going first. Round 0 is a warm-up: its line is not printed.
void for_each_round(const std::vector<Program> &programs, int first, int last,
                    const std::function<void(int round, const Program &p)> &each) {
    for (int r = first; r <= last; ++r) {
        if (r > 0)
            std::printf("  round %d:", r);
        for (size_t i = 0; i < programs.size(); ++i) {
            const Program &p = programs[(i + static_cast<size_t>(r)) % programs.size()];
            if (!p.path.empty())
                each(r, p);
        }
        if (r > 0)
            std::printf("\n");
        std::fflush(stdout);
    }
}

PerProgram measure_open(bench::XDisplay *d, const std::vector<Program> &programs, const std::string &clip,
                        int rounds) {
    PerProgram open;
    for_each_round(programs, 0, rounds, [&](int r, const Program &p) {
        Run run = start(d, p, clip, false, false, "open");
        const auto t = first_picture(d, p, run);
        bench::stop(run.child);
        if (r == 0)
            return;
        if (t)
            open[p.name].push_back(*t - run.child.started);
        std::printf("  %s %s s", p.name, bench::fmt(t ? std::optional(*t - run.child.started)
                                                      : std::nullopt).c_str());
    });
    return open;
}

struct Cost {
    PerProgram cpu, rss, dropped, own;
};

// The area the player's view has in its first window, where it draws the
// picture (its own window also holds a menu and a control bar). mpv sizes its
// window to the picture, 1920x1080 here, which is more than twice the work:
// for the cost at equal work its window is the player's view.
constexpr const char *kPlayerView = "763x340";

// Full screen: without a window manager neither the player's full-screen key
// nor mpv's --fs has anyone to ask, so each window is moved and sized to
// cover the screen once it shows the picture (the player's view is then the
// screen less its menu and control bars); gst-play-1.0's window has the
// picture's size, the screen's here. Every window is checked to cover the
// screen before the span starts.
constexpr int kScreenWidth = 1920;

std::vector<std::string> cost_command(const Program &p, const std::string &clip, bool full) {
    std::vector<std::string> argv = command(p, clip);
    if (p.kind == Kind::mpv)
        argv.insert(argv.begin() + 1, std::string("--geometry=") + (full ? "1920x1080+0+0" : kPlayerView));
    return argv;
}

// Has the program's window cover the screen; false when it does not within
// the time-out.
bool go_full_screen(bench::XDisplay *d, const Program &p, const Run &run) {
    if (p.kind == Kind::player)
        bench::cover_screen(d, run.window);
    const double until = bench::wall_now() + kTimeout;
    while (bench::screen_rect(d, run.window).w < kScreenWidth) {
        if (bench::wall_now() > until || !bench::alive(run.child.pid))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The picture laid out again at the new size.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return true;
}

Cost measure_cost(bench::XDisplay *d, const std::vector<Program> &programs, const std::string &clip,
                  int rounds, bool two_cores, bool full = false) {
    Cost c;
    for_each_round(programs, 1, rounds, [&](int, const Program &p) {
        Run run = start(d, p, cost_command(p, clip, full), two_cores, true,
                        full ? "cost-full" : two_cores ? "cost2" : "cost");
        const pid_t pid = run.child.pid;
        std::optional<double> cpu, rss, dropped, own;
        std::uintmax_t log_end = 0;
        bool shown = first_picture(d, p, run).has_value();
        if (shown && full && !go_full_screen(d, p, run)) {
            std::printf(" (%s: not full screen)", p.name);
            shown = false;
        }
        if (shown) {
            auto own_now = [&] {
                return bench::thread_cpu(pid, pid).value_or(0) +
                       bench::named_threads_cpu(pid, "QVNRefresh");
            };
            const auto c0 = bench::process_cpu(pid);
            const double o0 = own_now(), w0 = bench::wall_now();
            while (bench::wall_now() < w0 + kPlaySeconds && bench::alive(pid))
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const auto c1 = bench::process_cpu(pid);
            const double o1 = own_now(), w1 = bench::wall_now();
            std::error_code size_error;
            log_end = fs::file_size(run.child.log, size_error);
            if (bench::alive(pid) && c0 && c1) {
                cpu = *c1 - *c0;
                rss = bench::peak_rss_mib(pid);
                if (p.kind == Kind::player)
                    own = 100 * (o1 - o0) / (w1 - w0);
                if (p.kind == Kind::mpv) {
                    const auto vo = mpv_property("frame-drop-count");
                    const auto dec = mpv_property("decoder-frame-drop-count");
                    if (vo && dec)
                        dropped = *vo + *dec;
                }
            } else {
                std::printf(" (%s ended early, see %s)", p.name, run.child.log.c_str());
            }
        }
        bench::stop(run.child);
        if (cpu && p.kind != Kind::mpv)
            dropped = gst_dropped(run.child.log, log_end);
        for (auto [figure, value] : {std::pair{&c.cpu, cpu}, std::pair{&c.rss, rss},
                                     std::pair{&c.dropped, dropped}, std::pair{&c.own, own}})
            if (value)
                (*figure)[p.name].push_back(*value);
        std::printf("  %s cpu %s s, rss %s MiB, dropped %s", p.name, bench::fmt(cpu, 2).c_str(),
                    bench::fmt(rss, 0).c_str(), bench::fmt(dropped, 0).c_str());
        if (own)
            std::printf(", own %s %%", bench::fmt(own, 2).c_str());
        std::printf(";");
    });
    return c;
}

// A giant picture on the command line: process start to its first picture,
// and the peak resident memory over the start and 10 s of playback, or up to
// the program's own end.
struct Big {
    PerProgram open, rss;
};

Big measure_big(bench::XDisplay *d, const std::vector<Program> &programs, const std::string &clip,
                int rounds) {
    Big b;
    for_each_round(programs, 1, rounds, [&](int, const Program &p) {
        Run run = start(d, p, clip, false, false, "big");
        std::optional<double> open, rss;
        if (const auto t = first_picture(d, p, run)) {
            open = *t - run.child.started;
            // Read while it runs: a player that ends with the short clip
            // takes its figures with it.
            while (bench::wall_now() < *t + kPlaySeconds && bench::alive(run.child.pid)) {
                if (const auto now = bench::peak_rss_mib(run.child.pid))
                    rss = now;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        bench::stop(run.child);
        for (auto [figure, value] : {std::pair{&b.open, open}, std::pair{&b.rss, rss}})
            if (value)
                (*figure)[p.name].push_back(*value);
        std::printf("  %s open %s s, peak rss %s MiB;", p.name, bench::fmt(open).c_str(),
                    bench::fmt(rss, 0).c_str());
    });
    return b;
}

// Seek times per program, the first seek of each run apart from the later ones.
struct Seeks {
    PerProgram first, later;
    std::map<std::string, int> missed;
};

// mpv seeks to the key frame before the target unless asked for precise
// seeks; the player always lands on the target.
std::vector<std::string> seek_command(const Program &p, const std::string &clip) {
    std::vector<std::string> argv = command(p, clip);
    if (p.kind == Kind::mpv)
        argv.insert(argv.begin() + 1, "--hr-seek=yes");
    return argv;
}

Seeks measure_seek(bench::XDisplay *d, const std::vector<Program> &programs, const std::string &clip,
                   int rounds, int seeks) {
    Seeks seek;
    for (int r = 1; r <= rounds; ++r) {
        std::printf("  round %d:", r);
        for (size_t i = 0; i < programs.size(); ++i) {
            const Program &p = programs[(i + static_cast<size_t>(r)) % programs.size()];
            // gst-play-1.0 reads its keys from its terminal, not its window.
            if (p.path.empty() || p.kind == Kind::gst_play)
                continue;
            Run run = start(d, p, seek_command(p, clip), false, false, "seek");
            bench::SeekTimes t;
            if (const auto shown = first_picture(d, p, run))
                t = bench::seek_to_picture(d, run.window, run.child.pid, *shown, seeks,
                                           kColourSteps);
            bench::stop(run.child);
            std::printf("  %s", p.name);
            for (size_t n = 0; n < t.times.size(); ++n) {
                (n == 0 ? seek.first : seek.later)[p.name].push_back(t.times[n]);
                std::printf(" %.3f", t.times[n]);
            }
            if (t.times.empty())
                std::printf(" n/a");
            std::printf(" s, %d missed;", t.missed);
            seek.missed[p.name] += t.missed;
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    return seek;
}

// ---- memory from file to file ----------------------------------------------------

constexpr int kFileCounts[] = {10, 50, 100};
constexpr int kFileClipSeconds = 2;

bool shows_blue(const bench::Pixels &p) { return bench::colour_of(p) == bench::Colour::blue; }
bool shows_red(const bench::Pixels &p) { return bench::colour_of(p) == bench::Colour::red; }

// Waits for file `n` (counted from 0: blue, red, blue, ...) in the program's
// window, finding the window again should the program have made a new one.
bool wait_file_shown(bench::XDisplay *d, Run &run, int n) {
    const auto test = n % 2 ? shows_red : shows_blue;
    const double until = bench::wall_now() + kTimeout;
    while (bench::wall_now() < until && bench::alive(run.child.pid)) {
        if (bench::wait_pixels(d, run.window, run.child.pid, 1, bench::picture_band, 6, test))
            return true;
        if (bench::screen_rect(d, run.window).w <= 0)
            if (const bench::XWindow w = bench::wait_window(d, run.child.pid, run.before, 1))
                run.window = w;
    }
    return false;
}

// Opens the next file in a running program as its user would: the player by
// a second launch, which hands the file over; mpv over its socket. gst-play-1.0
// takes no input without a terminal: it goes through its play list by itself.
bool open_next(const Program &p, const std::string &file) {
    if (p.kind == Kind::mpv)
        return mpv_request(R"(["loadfile",")" + file + R"("])").has_value();
    if (p.kind != Kind::player)
        return true;
    bench::Child second = bench::spawn({p.path, file}, environment(p, false),
                                       g_work + "/" + p.name + "-handover.log", false);
    const double until = bench::wall_now() + kTimeout;
    while (bench::alive(second.pid) && bench::wall_now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const bool handed = second.pid > 0 && !bench::alive(second.pid);
    bench::stop(second);
    return handed;
}

// Files opened -> resident memory (MiB) per program at the moment that file's
// picture was in the window.
using FileCounts = std::map<int, PerProgram>;

// Opens files one after another in one running program, blue and red clips in
// turn, each once the one before is in the window, and reads the resident
// memory after kFileCounts of them.
FileCounts measure_files(bench::XDisplay *d, const std::vector<Program> &programs, int rounds) {
    const int last = kFileCounts[std::size(kFileCounts) - 1];
    const std::string clips[] = {bench::clip_solid(false, kFileClipSeconds),
                                 bench::clip_solid(true, kFileClipSeconds)};
    FileCounts rss;
    for_each_round(programs, 1, rounds, [&](int, const Program &p) {
        std::vector<std::string> argv = command(p, clips[0]);
        if (p.kind == Kind::gst_play)
            for (int n = 1; n < last; ++n)
                argv.push_back(clips[n % 2]);
        if (p.kind == Kind::mpv) // stays on the last frame until the next file
            argv.insert(argv.begin() + 1, "--keep-open=yes");
        Run run = start(d, p, argv, false, false, "files");
        std::printf("  %s", p.name);
        int opened = 0;
        for (int n = 0; n < last && run.window; ++n) {
            if (n > 0 && !open_next(p, clips[n % 2]))
                break;
            if (!wait_file_shown(d, run, n))
                break;
            opened = n + 1;
            if (std::find(std::begin(kFileCounts), std::end(kFileCounts), opened) ==
                std::end(kFileCounts))
                continue;
            const auto v = bench::rss_mib(run.child.pid);
            if (v)
                rss[opened][p.name].push_back(*v);
            std::printf(" %d: %s", opened, bench::fmt(v, 0).c_str());
        }
        if (opened < last)
            std::printf(" (stopped after %d files, see %s)", opened, run.child.log.c_str());
        std::printf(" MiB;");
        std::fflush(stdout);
        bench::stop(run.child);
    });
    return rss;
}

// ---- report ----------------------------------------------------------------------

// "value" for the player, "value (ratio)" for a peer: the player's figure
// over the peer's.
std::string cell(const PerProgram &f, const Program &p, const Program &player, int digits) {
    const auto it = f.find(p.name);
    const auto v = it == f.end() ? std::nullopt : bench::median_of(it->second);
    if (!v)
        return bench::fmt(v, digits);
    const std::string value = bench::fmt_range(it->second, digits);
    if (p.kind == Kind::player)
        return value;
    const auto mine = f.count(player.name) ? bench::median_of(f.at(player.name)) : std::nullopt;
    return value + " (" + bench::ratio(mine, v) + ")";
}

void print_figure(const char *title, const PerProgram &f, const std::vector<Program> &programs,
                  int digits, const char *unit) {
    std::printf("%s:", title);
    for (const Program &p : programs)
        std::printf(" %s %s%s;", p.name, cell(f, p, programs[0], digits).c_str(), unit);
    std::printf("  (ratio = Vireo / peer)\n");
}

void usage() {
    std::printf("usage: bench_player [--rounds N] [--seeks N] [--file-rounds N] [--player PATH]\n"
                "  --rounds N     rounds of each figure (default 5); medians are printed\n"
                "  --seeks N      seeks per round of the seek figure (default 4)\n"
                "  --file-rounds N  rounds of the memory from file to file (default 1)\n"
                "  --only FIGURE  only open (start-up and open to picture), cost, full (the cost\n"
                "                 full screen), big (8K), seek or files\n"
                "  --player PATH  the player program (default: this build's bundle)\n"
                "  --two-cores A,B  the CPUs of the two-core runs (default 0,1)\n"
                "Run under a display without a window manager, e.g.\n"
                "  xvfb-run -a -s \"-screen 0 1920x1080x24\" bench_player\n");
}

} // namespace

int main(int argc, char **argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--two-cores" && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%d,%d", &o.two_cores[0], &o.two_cores[1]) != 2 ||
                o.two_cores[0] < 0 || o.two_cores[1] < 0) {
                usage();
                return 2;
            }
            bench::pin_two_cores(o.two_cores[0], o.two_cores[1]);
        } else if ((a == "--rounds" || a == "--seeks" || a == "--file-rounds" || a == "--player" ||
             a == "--only") &&
            i + 1 < argc) {
            const std::string v = argv[++i];
            if (a == "--player" || a == "--only")
                (a == "--player" ? o.player : o.only) = v;
            else if (std::atoi(v.c_str()) <= 0) {
                usage();
                return 2;
            } else
                (a == "--rounds" ? o.rounds : a == "--seeks" ? o.seeks : o.file_rounds) =
                    std::atoi(v.c_str());
        } else {
            usage();
            return a == "--help" || a == "-h" ? 0 : 2;
        }
    }
    bench::XDisplay *d = bench::open_display();
    if (!d) {
        std::fprintf(stderr, "bench_player: no X display\n");
        return 1;
    }
    if (!bench::shown_top_levels(d).empty())
        std::printf("note: the display already shows windows; run on a display of its own\n");

    char tmpl[] = "/tmp/bench-player-XXXXXX";
    g_work = mkdtemp(tmpl) ? tmpl : "/tmp";
    fs::create_directories(g_work + "/config");

    std::vector<Program> programs{{"Vireo", Kind::player, bench::which(o.player)},
                                  {"gst-play-1.0", Kind::gst_play, bench::which("gst-play-1.0")},
                                  {"mpv", Kind::mpv, bench::which("mpv")}};
    for (const Program &p : programs)
        if (p.path.empty())
            std::printf("note: %s not found: its figures are n/a\n", p.name);
    const std::string clip = bench::clip_1080p_av(kClipSeconds);
    const Program &player = programs[0];
    std::printf("clip %s (1080p30 H.264 + Vorbis, %d s); logs in %s\n", clip.c_str(), kClipSeconds,
                g_work.c_str());

    const std::string load_start = bench::load_average();
    std::printf("load average (1, 5, 15 min): %s\n", load_start.c_str());
    const auto want = [&](const char *figure) { return o.only.empty() || o.only == figure; };
    Startup startup;
    std::vector<double> window;
    if (!player.path.empty() && want("open")) {
        std::printf("== start-up: process start to the control bar enabled, no file\n");
        startup = measure_startup(d, player, o.rounds);
        window = measure_window_shown(d, player, o.rounds);
        std::printf("start-up: Vireo %s s (of which to the window shown %s s); target under 0.300 s\n",
                    bench::fmt(bench::median_of(startup.enabled)).c_str(),
                    bench::fmt(bench::median_of(window)).c_str());
    }

    PerProgram open;
    if (want("open")) {
        std::printf("== open to picture: process start with the clip to its first frame\n");
        open = measure_open(d, programs, clip, o.rounds);
        print_figure("open to picture", open, programs, 3, " s");
        std::optional<double> fastest;
        for (const auto &[name, v] : open)
            if (const auto m = bench::median_of(v); m && (!fastest || *m < *fastest))
                fastest = m;
        const auto mine =
            open.count(player.name) ? bench::median_of(open.at(player.name)) : std::nullopt;
        std::printf("open to picture: Vireo / fastest %s; target no more than 1.00x\n",
                    bench::ratio(mine, fastest).c_str());
    }

    Cost cost[2];
    for (int pinned = 0; pinned < 2 && want("cost"); ++pinned) {
        std::printf("== playback cost over %.0f s from the first frame, %s\n", kPlaySeconds,
                    pinned ? ("pinned to CPUs " + std::to_string(o.two_cores[0]) + " and " +
                              std::to_string(o.two_cores[1]))
                                 .c_str()
                           : "all cores");
        cost[pinned] = measure_cost(d, programs, clip, o.rounds, pinned);
        const std::string where = pinned ? " (2 cores)" : " (all cores)";
        print_figure(("cpu time" + where).c_str(), cost[pinned].cpu, programs, 2, " s");
        print_figure(("peak RSS" + where).c_str(), cost[pinned].rss, programs, 0, " MiB");
        print_figure(("frames dropped per run" + where).c_str(), cost[pinned].dropped, programs, 0,
                     "");
        std::printf("own work%s: Vireo user-interface + QVNRefresh threads %s %% of one core; "
                    "target under 2 %%\n",
                    where.c_str(),
                    bench::fmt(cost[pinned].own.count(player.name)
                                   ? bench::median_of(cost[pinned].own.at(player.name))
                                   : std::nullopt,
                               2)
                        .c_str());
    }

    Cost full;
    if (want("full")) {
        std::printf("== playback cost over %.0f s, full screen (%d wide), all cores\n",
                    kPlaySeconds, kScreenWidth);
        full = measure_cost(d, programs, clip, o.rounds, false, true);
        print_figure("cpu time (full screen)", full.cpu, programs, 2, " s");
        print_figure("peak RSS (full screen)", full.rss, programs, 0, " MiB");
        print_figure("frames dropped per run (full screen)", full.dropped, programs, 0, "");
    }

    Big big;
    if (want("big")) {
        const std::string big_clip = bench::clip_8k();
        std::printf("== 8K on the command line: %s (7680x4320 30 fps H.264, %d s)\n",
                    big_clip.c_str(), bench::k8kClipSeconds);
        big = measure_big(d, programs, big_clip, o.rounds);
        print_figure("8K open to picture", big.open, programs, 3, " s");
        print_figure("8K peak RSS", big.rss, programs, 0, " MiB");
    }

    // Key frames every second, and far apart as in films, where an accurate
    // seek decodes up to a few hundred pictures before the one it shows.
    constexpr int kKeyIntervals[] = {30, 250};
    Seeks seek[std::size(kKeyIntervals)];
    for (size_t k = 0; k < std::size(kKeyIntervals) && want("seek"); ++k) {
        std::printf("== seek key to picture: Right/Left while playing %d steps of %d s, a key "
                    "frame every %d frames; mpv with --hr-seek=yes\n",
                    kColourSteps, bench::kColourStepSeconds, kKeyIntervals[k]);
        seek[k] = measure_seek(d, programs, bench::clip_colour_steps(kColourSteps, kKeyIntervals[k]),
                               o.rounds, o.seeks);
        print_figure("first seek key to picture", seek[k].first, programs, 3, " s");
        print_figure("later seeks key to picture", seek[k].later, programs, 3, " s");
        std::printf("seeks without their picture before the step's own end: Vireo %d, mpv %d of "
                    "%d each\n",
                    seek[k].missed["Vireo"], seek[k].missed["mpv"], o.rounds * o.seeks);
    }

    const int first_count = kFileCounts[0];
    const int last_count = kFileCounts[std::size(kFileCounts) - 1];
    FileCounts files;
    if (want("files")) {
        std::printf("== memory from file to file: %d s clips, each opened once the one before "
                    "is shown\n",
                    kFileClipSeconds);
        files = measure_files(d, programs, o.file_rounds);
        for (const int n : kFileCounts)
            print_figure(("resident memory after " + std::to_string(n) + " files").c_str(),
                         files[n], programs, 0, " MiB");
        const auto after = [&](int n) {
            return files[n].count(player.name) ? bench::median_of(files[n].at(player.name))
                                               : std::nullopt;
        };
        std::printf("memory from file to file: Vireo after %d / after %d files %s; target within "
                    "1.20x\n",
                    last_count, first_count,
                    bench::ratio(after(last_count), after(first_count)).c_str());
    }
    const std::string load_end = bench::load_average();

    // ---- the table for README.md ----
    auto row = [&](const std::string &figure, const PerProgram &f, int digits,
                   const std::string &target) {
        std::printf("| %s |", figure.c_str());
        for (const Program &p : programs)
            std::printf(" %s |", cell(f, p, player, digits).c_str());
        std::printf(" %s |\n", target.c_str());
    };
    std::printf("\n| Figure (median [range] of %d rounds; memory from file to file: %d) | Vireo | "
                "gst-play-1.0 | mpv | Target |\n"
                "|---|---|---|---|---|\n",
                o.rounds, o.file_rounds);
    row("Start-up to controls enabled, no file (s)", {{player.name, startup.enabled}}, 3,
        "under 0.300");
    row("Open to first picture (s)", open, 3, "no more than 1.00x the fastest");
    for (int pinned = 0; pinned < 2; ++pinned) {
        const std::string where = pinned ? ", 2 cores" : ", all cores";
        row("CPU over 10 s of playback" + where + " (s)", cost[pinned].cpu, 2,
            "no more than mpv");
        row("Peak RSS" + where + " (MiB)", cost[pinned].rss, 0, "no more than 1.5x mpv");
        row("Frames dropped per run" + where, cost[pinned].dropped, 0, "no more than mpv");
        row("Own work: UI + refresh threads" + where + " (% of one core)", cost[pinned].own, 2,
            "under 2 %");
    }
    row("CPU over 10 s of playback, full screen (s)", full.cpu, 2, "no more than mpv");
    row("Peak RSS, full screen (MiB)", full.rss, 0, "no more than 1.5x mpv");
    row("Frames dropped per run, full screen", full.dropped, 0, "no more than mpv");
    row("8K H.264 on the command line: open to first picture (s)", big.open, 3, "");
    row("8K H.264 on the command line: peak RSS (MiB)", big.rss, 0, "within 1.5x mpv");
    for (size_t k = 0; k < std::size(kKeyIntervals); ++k) {
        const std::string keys = ", key frame every " + std::to_string(kKeyIntervals[k]);
        const std::string missed = "; seeks missed: Vireo " +
                                   std::to_string(seek[k].missed["Vireo"]) + ", mpv " +
                                   std::to_string(seek[k].missed["mpv"]) + " of " +
                                   std::to_string(o.rounds * o.seeks);
        row("First seek key to picture" + keys + " (s)" + missed, seek[k].first, 3,
            "no more than mpv --hr-seek=yes");
        row("Later seeks key to picture" + keys + " (s)", seek[k].later, 3,
            "no more than mpv --hr-seek=yes");
    }
    for (const int n : kFileCounts)
        row("Resident memory after " + std::to_string(n) +
                " files opened one after another (MiB)",
            files[n], 0,
            n == last_count ? "within 1.20x of after " + std::to_string(first_count) : "");
    std::printf("\nRatios are Vireo / peer. Machine: %s; load average (1, 5, 15 min) %s at the "
                "start, %s at the end. Programs drew into windows on this display without a "
                "window manager, the rounds of the programs interleaved.\n",
                bench::machine_description(d).c_str(), load_start.c_str(), load_end.c_str());
    bench::close_display(d);
    return 0;
}
