// Time to first frame: from setting the URI and starting playback to the
// first frame handed to the GL sink, on a 1080p30 H.264 clip; ours against a
// plain playbin with its default video chain into the GL sink.
//   bench_first_frame [rounds]
// Both sides are built before the clock starts (the engine handle with its
// pipeline, the plain playbin), so the span covers only opening, decoding and
// the video chain up to the sink.
#include "BenchSupport.h"
#include "EngineHarness.h"
#include "TestMedia.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
    gst_init(&argc, &argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
    const std::string uri = testmedia::uri(bench::clip_1080p(10, 30));

    auto ours = [&] {
        Engine e;
        bench::FrameWatch watch(bench::find_base_sink(GST_ELEMENT(e.h->pVideoSink)));
        watch.arm();
        bench::Sample s;
        const double w0 = bench::wall_now(), c0 = bench::cpu_now();
        qvn_set_uri(e.h, uri.c_str());
        qvn_play(e.h);
        const double frame = watch.wait(60);
        s.cpu_seconds = bench::cpu_now() - c0;
        s.seconds = frame - w0;
        if (frame < 0)
            std::printf("  ours: no frame (%d errors)\n", e.errors);
        return s;
    };
    auto baseline = [&] {
        GstElement *p = bench::plain_playbin("", "glimagesink");
        GstElement *sink = nullptr;
        g_object_get(p, "video-sink", &sink, nullptr);
        bench::Sample s;
        {
            bench::FrameWatch watch(bench::find_base_sink(sink));
            watch.arm();
            const double w0 = bench::wall_now(), c0 = bench::cpu_now();
            g_object_set(p, "uri", uri.c_str(), nullptr);
            gst_element_set_state(p, GST_STATE_PLAYING);
            const double frame = watch.wait(60);
            s.cpu_seconds = bench::cpu_now() - c0;
            s.seconds = frame - w0;
            if (frame < 0)
                std::printf("  baseline: no frame\n");
        }
        gst_object_unref(sink);
        gst_element_set_state(p, GST_STATE_NULL);
        gst_object_unref(p);
        return s;
    };
    // One unmeasured round of each loads the plugins and warms the caches.
    ours();
    baseline();
    bench::compare("first frame 1080p30 H.264, GL sink", rounds, ours, baseline);
    return 0;
}
