// How long the picture holds still when the subtitle delay changes while a
// 1080p clip with sound and a subtitle file plays: from the delay call to the
// first frame handed to the GL sink after the flush it causes, averaged over
// 10 changes 1.5 s apart. The baseline is a plain playbin given the same
// flushing seek to its current position.
//   bench_subtitle_delay [rounds]
#include "BenchSupport.h"
#include "EngineHarness.h"
#include "TestMedia.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

constexpr int kChanges = 10;
constexpr int kClipSeconds = 30;

std::string subtitle_file() {
    std::string srt;
    for (int i = 0; i < kClipSeconds; ++i) {
        char cue[128];
        std::snprintf(cue, sizeof cue, "%d\n00:00:%02d,000 --> 00:00:%02d,500\nCue %d\n\n", i + 1,
                      i, i, i + 1);
        srt += cue;
    }
    return testmedia::write_file("bench-subtitle-delay.srt", srt);
}

// Mean time from `change` to the next frame at the sink, while playing.
double run_changes(bench::FrameWatch &watch, const std::function<bool(int)> &change) {
    double total = 0;
    int counted = 0;
    for (int i = 0; i < kChanges; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        watch.arm(true);
        const double w0 = bench::wall_now();
        if (!change(i % 2 ? 0 : -50)) {
            std::printf("  change %d sent nothing\n", i);
            continue;
        }
        const double frame = watch.wait(30);
        if (frame < 0) {
            std::printf("  no frame after change %d\n", i);
            continue;
        }
        total += frame - w0;
        ++counted;
    }
    return counted ? total / counted : -1;
}

} // namespace

int main(int argc, char **argv) {
    gst_init(&argc, &argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    const std::string uri = testmedia::uri(bench::clip_1080p_av(kClipSeconds));
    const std::string suburi = testmedia::uri(subtitle_file());

    auto ours = [&] {
        Engine e;
        bench::FrameWatch watch(bench::find_base_sink(GST_ELEMENT(e.h->pVideoSink)));
        qvn_set_uri(e.h, uri.c_str());
        qvn_set_subtitle_uri(e.h, suburi.c_str());
        qvn_set_subtitle_sync(e.h, 0);
        qvn_play(e.h);
        e.wait_state(GST_STATE_PLAYING, std::chrono::seconds(60));
        bench::Sample s;
        const double c0 = bench::cpu_now();
        s.seconds = run_changes(watch, [&](int tenths) {
            qvn_set_subtitle_sync(e.h, tenths);
            return true;
        });
        s.cpu_seconds = bench::cpu_now() - c0;
        return s;
    };
    auto baseline = [&] {
        bench::GlPlaybin p = bench::start_gl_playbin(uri, GST_STATE_PLAYING, suburi.c_str());
        bench::Sample s;
        {
            bench::FrameWatch watch(bench::find_base_sink(p.sink));
            const double c0 = bench::cpu_now();
            s.seconds = run_changes(watch, [&](int) {
                gint64 position = 0;
                return gst_element_query_position(p.pipeline, GST_FORMAT_TIME, &position) &&
                       bench::accurate_seek(p.pipeline, position);
            });
            s.cpu_seconds = bench::cpu_now() - c0;
        }
        bench::stop_gl_playbin(p);
        return s;
    };
    bench::compare("picture hold at a subtitle delay change, 1080p30 with sound, key frame every "
                   "second (mean of 10 changes)",
                   rounds, ours, baseline);
    return 0;
}
