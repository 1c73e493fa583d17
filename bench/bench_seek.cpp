// Accurate seek latency: from the seek call to the first frame handed to the
// GL sink after it (the frame the sink prerolls on, just before ASYNC_DONE),
// for 20 seeks to scattered positions on a 1080p clip with a key frame every
// 250 frames; ours (qvn_seek) against the same seeks on a plain playbin.
//   bench_seek [rounds]
// Both sides seek while paused, so nothing but the seek itself moves frames.
#include "BenchSupport.h"
#include "EngineHarness.h"
#include "TestMedia.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int64_t kSec = 1'000'000'000;
constexpr int kSeeks = 20;
constexpr int kClipSeconds = 20;

// Scattered across the clip, most of them far from a key frame, in an order
// that jumps back and forth.
std::vector<int64_t> positions() {
    std::vector<int64_t> v;
    for (int i = 0; i < kSeeks; ++i)
        v.push_back(static_cast<int64_t>((i * 7919 % 1850) + 50) * kSec / 100);
    return v;
}

// Mean latency of the seeks; `seek` issues one seek. Each seek has completed
// (and the pipeline has settled) before the next is issued.
double run_seeks(GstElement *pipeline, bench::FrameWatch &watch,
                 const std::function<bool(int64_t)> &seek) {
    double total = 0;
    for (int64_t pos : positions()) {
        watch.arm(true);
        const double w0 = bench::wall_now();
        if (!seek(pos)) {
            std::printf("  seek to %.2f s refused\n", static_cast<double>(pos) / kSec);
            continue;
        }
        const double frame = watch.wait(60);
        if (frame < 0)
            std::printf("  no frame after the seek to %.2f s\n", static_cast<double>(pos) / kSec);
        total += frame - w0;
        gst_element_get_state(pipeline, nullptr, nullptr, 30 * GST_SECOND);
    }
    return total / kSeeks;
}

} // namespace

int main(int argc, char **argv) {
    gst_init(&argc, &argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    const std::string uri = testmedia::uri(bench::clip_1080p(kClipSeconds, 250));

    auto ours = [&] {
        Engine e;
        bench::FrameWatch watch(bench::find_base_sink(GST_ELEMENT(e.h->pVideoSink)));
        qvn_set_uri(e.h, uri.c_str());
        qvn_pause(e.h);
        e.wait_state(GST_STATE_PAUSED, std::chrono::seconds(60));
        bench::Sample s;
        const double c0 = bench::cpu_now();
        // qvn_seek refuses a seek within 500 ms of the previous one. Every
        // seek here has completed before the next one, so the window is reset
        // between seeks as the tests do instead of idling it out: the throttle
        // guards against a flood of requests, which this is not, and waiting
        // would only add idle time outside the measured span.
        s.seconds = run_seeks(GST_ELEMENT(e.h->pPipeline), watch, [&](int64_t pos) {
            e.h->llLast_Seek_Time = ~uint64_t{0};
            return qvn_seek(e.h, pos) == 1;
        });
        s.cpu_seconds = bench::cpu_now() - c0;
        return s;
    };
    auto baseline = [&] {
        bench::GlPlaybin p = bench::start_gl_playbin(uri, GST_STATE_PAUSED);
        bench::Sample s;
        {
            bench::FrameWatch watch(bench::find_base_sink(p.sink));
            const double c0 = bench::cpu_now();
            s.seconds = run_seeks(p.pipeline, watch, [&](int64_t pos) {
                return bench::accurate_seek(p.pipeline, pos);
            });
            s.cpu_seconds = bench::cpu_now() - c0;
        }
        bench::stop_gl_playbin(p);
        return s;
    };
    bench::compare("accurate seek 1080p, key frame every 250 frames (mean of 20 seeks)", rounds,
                   ours, baseline);
    return 0;
}
