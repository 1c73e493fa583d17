// The player's user-interface thread while it opens and plays, measured inside
// its process: the main window made on this build's bundle as the program
// makes it, a clip of coloured steps (1080p30 H.264 + Vorbis) opened in it,
// and the seek keys sent to the window through the X server as a user's
// keyboard would.
//   - stall: a 10 ms timer on the user-interface thread; its lateness is how
//     long the thread was busy with something else;
//   - seek key to picture: from the key to the picture of the next step, seen
//     in the window's pixels from another thread.
//   bench_player_ui [--rounds N] [--seeks N] [--clip FILE | --8k]
// With a clip of its own (or the 8K clip) it opens that one and sends no
// seek keys.
#include "Application.h"
#include "BenchSupport.h"
#include "PlayerBench.h"
#include "uPlayerMain.h"
#include "uZOLTVars.h"

#include <glib.h>

#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kColourSteps = 6;
constexpr double kMinPlaySeconds = 10;
constexpr int kTickMs = 10;

// Processes events until `done` holds or the time-out; false after the time-out.
bool run_until(const std::function<bool()> &done, double timeout_s) {
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(5);
    const double until = bench::wall_now() + timeout_s;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done() || bench::wall_now() > until)
            loop.quit();
    });
    poll.start();
    if (!done())
        loop.exec();
    return done();
}

struct Round {
    std::optional<double> open_to_picture;
    double open_stall_ms = 0;
    double play_stall_ms = 0;
    double play_stall_at = 0; // seconds after the first picture
    double later_open_stall_ms = 0; // while a second file opens in the same window
    double play_p99_ms = 0;
    int play_over_50 = 0;
    double play_seconds = 0;
    std::vector<double> seeks;
    int missed = 0;
};

bool shows_red(const bench::Pixels &p) { return bench::colour_of(p) == bench::Colour::red; }
bool shows_nothing(const bench::Pixels &p) { return !bench::shows_picture(p); }

Round one_round(const std::string &clip, const std::string &later_clip, int seeks) {
    Round round;
    auto w = std::make_unique<TFrmVireoMain>(QStringLiteral(VIREO_BUNDLE_DIR "/"));
    w->show();
    if (!run_until([&] { return GIsQVNReady.load() && w->ReadyQVNHandle() &&
                                w->pnlMainCtrl->isEnabled(); },
                   30)) {
        std::printf("  the engine did not get ready\n");
        return round;
    }
    const auto window = static_cast<bench::XWindow>(w->winId());

    // The watcher: the first picture, then the seeks, on a display
    // connection of its own.
    std::atomic<double> first_picture{-1};
    std::atomic<bool> done{false};
    bench::SeekTimes seek_times;
    const double opened = bench::wall_now();
    std::thread watcher([&] {
        bench::XDisplay *d = bench::open_display();
        if (d) {
            if (const auto t = bench::wait_pixels(d, window, 0, 30, bench::picture_band, 6,
                                                  bench::shows_picture)) {
                first_picture = *t;
                seek_times = bench::seek_to_picture(d, window, 0, *t, seeks, kColourSteps);
                // The rest of the playing span, without keys.
                const double until = *t + kMinPlaySeconds;
                while (bench::wall_now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            bench::close_display(d);
        }
        done = true;
    });

    std::vector<double> play_late;
    std::atomic<double> later_opened{-1}, later_picture{-1};
    double last = bench::wall_now();
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(kTickMs);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const double now = bench::wall_now();
        const double late_ms = std::max(0.0, (now - last) * 1000 - kTickMs);
        // A stall counts where it began: one that held the thread until after
        // the picture came was a stall of the opening.
        const double began = last;
        last = now;
        const double shown = first_picture.load();
        const double later_shown = later_picture.load();
        if (later_opened.load() > 0) {
            if (later_shown < 0 || began < later_shown)
                round.later_open_stall_ms = std::max(round.later_open_stall_ms, late_ms);
        } else if (shown < 0 || began < shown)
            round.open_stall_ms = std::max(round.open_stall_ms, late_ms);
        else {
            if (late_ms > round.play_stall_ms) {
                round.play_stall_ms = late_ms;
                round.play_stall_at = began - shown;
            }
            play_late.push_back(late_ms);
        }
    });
    tick.start();
    w->SelectOpenFile(QString::fromStdString(clip));
    run_until([&] { return done.load(); }, 120);
    watcher.join();

    // A later file in the same window, after the first is stopped (the
    // picture gone): the stall from its open command to its red picture.
    w->BtnMediaStopClick();
    if (first_picture.load() > 0 &&
        run_until([&] { return !w->MediaView(); }, 10)) {
        std::atomic<bool> cleared{false};
        std::thread later([&] {
            bench::XDisplay *d = bench::open_display();
            std::optional<double> t;
            if (d) {
                // The picture of the stopped file gone first, so what shows
                // next is the later file's.
                bench::wait_pixels(d, window, 0, 10, bench::picture_band, 6, shows_nothing);
                cleared = true;
                while (later_opened.load() < 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                t = bench::wait_pixels(d, window, 0, 30, bench::picture_band, 6, shows_red);
            }
            bench::close_display(d);
            later_picture = t ? *t : 0;
        });
        run_until([&] { return cleared.load(); }, 15);
        later_opened = bench::wall_now();
        w->SelectOpenFile(QString::fromStdString(later_clip));
        run_until([&] { return later_picture.load() >= 0; }, 60);
        later.join();
        if (later_picture.load() <= 0)
            std::printf("  the later file's picture did not come\n");
    }
    tick.stop();

    if (first_picture.load() > 0) {
        round.open_to_picture = first_picture.load() - opened;
        round.play_seconds = bench::wall_now() - first_picture.load();
    }
    round.seeks = seek_times.times;
    round.missed = seek_times.missed;
    if (!play_late.empty()) {
        std::sort(play_late.begin(), play_late.end());
        round.play_stall_ms = play_late.back();
        round.play_p99_ms = play_late[play_late.size() * 99 / 100];
        round.play_over_50 = static_cast<int>(
            std::count_if(play_late.begin(), play_late.end(), [](double v) { return v > 50; }));
    }
    w->close();
    w.reset();
    return round;
}

void usage() {
    std::printf("usage: bench_player_ui [--rounds N] [--seeks N] [--clip FILE | --8k]\n"
                "  --rounds N  windows opened one after another (default 5)\n"
                "  --seeks N   seek keys per round (default 4)\n"
                "  --clip FILE open this clip instead, without seeking\n"
                "  --8k        open the 8K H.264 clip, without seeking\n");
}

} // namespace

int main(int argc, char **argv) {
    int rounds = 5, seeks = 4;
    std::string own_clip;
    bool eight_k = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--clip" && i + 1 < argc) {
            own_clip = argv[++i];
        } else if (a == "--8k") {
            eight_k = true;
        } else if ((a == "--rounds" || a == "--seeks") && i + 1 < argc && std::atoi(argv[i + 1]) > 0) {
            (a == "--rounds" ? rounds : seeks) = std::atoi(argv[++i]);
        } else {
            usage();
            return a == "--help" || a == "-h" ? 0 : 2;
        }
    }
    // The player's settings go to a folder of this run.
    QTemporaryDir config;
    setenv("XDG_CONFIG_HOME", config.path().toUtf8().constData(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 0);
    platform::TVireoApplication app(argc, argv);
    // The engine prints its stream summaries on standard output: keep the
    // figures apart.
    g_set_print_handler([](const gchar *text) { std::fputs(text, stderr); });
    if (eight_k)
        own_clip = bench::clip_8k();
    if (!own_clip.empty())
        seeks = 0;
    const std::string clip = own_clip.empty() ? bench::clip_colour_steps(kColourSteps) : own_clip;
    std::printf("clip %s\n", clip.c_str());
    const std::string later_clip = bench::clip_solid(true, 5);

    std::vector<double> open_stall, later_stall, play_stall, open_time, seek_all;
    for (int r = 1; r <= rounds; ++r) {
        const Round round = one_round(clip, later_clip, seeks);
        std::printf("  round %d: open to picture %s s, longest stall while opening %.0f ms; "
                    "playing %.1f s with %zu seeks (%d missed): longest stall %.0f ms at %.1f s (99th percentile "
                    "%.0f ms, %d over 50 ms); later file: longest stall %.0f ms; seek key to picture",
                    r, bench::fmt(round.open_to_picture).c_str(), round.open_stall_ms,
                    round.play_seconds, round.seeks.size(), round.missed, round.play_stall_ms,
                    round.play_stall_at,
                    round.play_p99_ms, round.play_over_50, round.later_open_stall_ms);
        for (double s : round.seeks)
            std::printf(" %.3f", s);
        std::printf(" s\n");
        std::fflush(stdout);
        if (!round.open_to_picture)
            continue;
        open_time.push_back(*round.open_to_picture);
        open_stall.push_back(round.open_stall_ms);
        later_stall.push_back(round.later_open_stall_ms);
        play_stall.push_back(round.play_stall_ms);
        seek_all.insert(seek_all.end(), round.seeks.begin(), round.seeks.end());
    }
    auto worst = [](const std::vector<double> &v) {
        return v.empty() ? std::nullopt : std::optional(*std::max_element(v.begin(), v.end()));
    };
    std::printf("UI stall while playing and seeking: longest per round, median %s ms, worst %s ms; "
                "target no stall over 50 ms\n",
                bench::fmt(bench::median_of(play_stall), 0).c_str(),
                bench::fmt(worst(play_stall), 0).c_str());
    std::printf("UI stall while opening (open command to first picture): median %s ms, worst %s ms\n",
                bench::fmt(bench::median_of(open_stall), 0).c_str(),
                bench::fmt(worst(open_stall), 0).c_str());
    std::printf("UI stall while a later file opens in the same window: median %s ms, worst %s ms\n",
                bench::fmt(bench::median_of(later_stall), 0).c_str(),
                bench::fmt(worst(later_stall), 0).c_str());
    std::printf("open command to picture (in process): median %s s\n",
                bench::fmt(bench::median_of(open_time)).c_str());
    std::printf("seek key to picture (in process): median %s s over %zu seeks\n",
                bench::fmt(bench::median_of(seek_all)).c_str(), seek_all.size());
    std::printf("\n| Longest UI stall while playing and seeking (ms) | %s | n/a | n/a | under 50 |\n",
                bench::fmt(worst(play_stall), 0).c_str());
    std::printf("| Longest UI stall while the first file opens (ms) | %s | n/a | n/a | under 50 |\n",
                bench::fmt_range(open_stall, 0).c_str());
    std::printf("| Longest UI stall while a later file opens (ms) | %s | n/a | n/a | under 50 |\n",
                bench::fmt_range(later_stall, 0).c_str());
    return 0;
}
