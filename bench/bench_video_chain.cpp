// Playback cost of the video chain: CPU seconds and dropped frames for 10 s
// of 1080p30 H.264 in real time, ours against a plain playbin.
//   bench_video_chain [gl|fakesink] [rounds]
// "gl" draws through the OpenGL sink on both sides; "fakesink" puts a
// synchronised fake sink at the end of both chains to show the engine's own
// cost over the decode floor, without GL.
#include "BenchSupport.h"
#include "EngineHarness.h"
#include "TestMedia.h"

#include <gst/base/gstbasesink.h>

#include <cstdio>
#include <cstring>

namespace {

GstElement *find_base_sink(GstElement *e) {
    if (GST_IS_BASE_SINK(e))
        return e;
    if (!GST_IS_BIN(e))
        return nullptr;
    GstElement *found = nullptr;
    GstIterator *it = gst_bin_iterate_recurse(GST_BIN(e));
    GValue v = G_VALUE_INIT;
    while (!found && gst_iterator_next(it, &v) == GST_ITERATOR_OK) {
        auto *child = GST_ELEMENT(g_value_get_object(&v));
        if (GST_IS_BASE_SINK(child))
            found = child;
        g_value_reset(&v);
    }
    g_value_unset(&v);
    gst_iterator_free(it);
    return found;
}

// Swaps the engine's GL sink for a synchronised fake sink, in READY.
void use_fakesink(PQVNHandle h) {
    auto *gl = GST_ELEMENT(h->pVideoSink);
    GstElement *bin = GST_ELEMENT(gst_element_get_parent(gl));
    gst_element_unlink(GST_ELEMENT(h->pTextSink), gl);
    gst_element_set_state(gl, GST_STATE_NULL);
    gst_bin_remove(GST_BIN(bin), gl);
    GstElement *fake = gst_element_factory_make("fakesink", "video_sink");
    g_object_set(fake, "sync", TRUE, nullptr);
    gst_bin_add(GST_BIN(bin), fake);
    gst_element_link(GST_ELEMENT(h->pTextSink), fake);
    gst_element_sync_state_with_parent(fake);
    h->pVideoSink = fake;
    gst_object_unref(bin);
}

} // namespace

int main(int argc, char **argv) {
    gst_init(&argc, &argv);
    const bool gl = argc < 2 || std::strcmp(argv[1], "fakesink") != 0;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const std::string uri = testmedia::uri(bench::clip_1080p(10, 30));

    auto ours = [&] {
        EngineOptions o;
        if (!gl)
            o.before_loop = use_fakesink;
        Engine e(o);
        bench::Sample s;
        double w0 = bench::wall_now(), c0 = bench::cpu_now();
        qvn_set_uri(e.h, uri.c_str());
        qvn_play(e.h);
        e.wait([&] { return e.eos > 0 || e.errors > 0; }, std::chrono::seconds(60));
        s.seconds = bench::wall_now() - w0;
        s.cpu_seconds = bench::cpu_now() - c0;
        s.dropped = bench::dropped_frames(find_base_sink(GST_ELEMENT(e.h->pVideoSink)));
        if (e.errors)
            std::printf("  ours: error %s\n", e.error_texts.front().c_str());
        return s;
    };
    auto baseline = [&] {
        GstElement *p = bench::plain_playbin(uri, gl ? "glimagesink" : "fakesink sync=true");
        bench::Sample s;
        double w0 = bench::wall_now(), c0 = bench::cpu_now();
        gst_element_set_state(p, GST_STATE_PLAYING);
        bench::wait_eos(p, 60 * GST_SECOND);
        s.seconds = bench::wall_now() - w0;
        s.cpu_seconds = bench::cpu_now() - c0;
        GstElement *sink = nullptr;
        g_object_get(p, "video-sink", &sink, nullptr);
        s.dropped = bench::dropped_frames(find_base_sink(sink));
        if (sink)
            gst_object_unref(sink);
        gst_element_set_state(p, GST_STATE_NULL);
        gst_object_unref(p);
        return s;
    };
    bench::compare(gl ? "playback 1080p30 10 s, GL sink" : "playback 1080p30 10 s, fake sink",
                   rounds, ours, baseline);
    return 0;
}
