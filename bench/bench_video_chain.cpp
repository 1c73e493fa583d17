// Playback cost of the video chain, ours against a plain playbin.
//   bench_video_chain gl [rounds]        10 s of 1080p30 H.264 in real time into
//                                        the OpenGL sink: CPU seconds, frames not
//                                        shown, and those not shown after 1 s
//   bench_video_chain fakesink [rounds]  the same into a synchronised fake sink
//                                        at the end of both chains: the engine's
//                                        own cost over the decode floor
//   bench_video_chain count ours|baseline
//                                        one unsynchronised run of a 3 s clip into
//                                        the fake sink with only the playback
//                                        span instrumented, for counting
//                                        instructions under callgrind
//                                        (scripts/bench.sh compares the counts)
#include "BenchSupport.h"
#include "EngineHarness.h"
#include "TestMedia.h"

#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr GstClockTime kSettle = GST_SECOND; // drops before this count as start-up

// Swaps the engine's GL sink for a fake sink, in READY.
void use_fakesink(PQVNHandle h, bool sync) {
    auto *gl = GST_ELEMENT(h->pVideoSink);
    GstElement *bin = GST_ELEMENT(gst_element_get_parent(gl));
    gst_element_unlink(GST_ELEMENT(h->pTextSink), gl);
    gst_element_set_state(gl, GST_STATE_NULL);
    gst_bin_remove(GST_BIN(bin), gl);
    GstElement *fake = gst_element_factory_make("fakesink", "video_sink");
    g_object_set(fake, "sync", sync, nullptr);
    gst_bin_add(GST_BIN(bin), fake);
    gst_element_link(GST_ELEMENT(h->pTextSink), fake);
    gst_element_sync_state_with_parent(fake);
    h->pVideoSink = fake;
    gst_object_unref(bin);
}

// Frames the video sink reported as dropped after the first second. Decoders
// and the audio sink post quality messages with counters of their own; only
// the video sink's count, the one the totals come from, is followed.
struct LateDrops {
    std::mutex m;
    GstElement *sink = nullptr;
    guint64 last_dropped = 0;
    long late = 0;
    void on_qos(GstMessage *msg) {
        if (GST_ELEMENT(GST_MESSAGE_SRC(msg)) != sink)
            return;
        GstFormat format;
        guint64 processed = 0, dropped = 0, running_time = 0;
        gst_message_parse_qos_stats(msg, &format, &processed, &dropped);
        gst_message_parse_qos(msg, nullptr, &running_time, nullptr, nullptr, nullptr);
        std::lock_guard lock(m);
        if (dropped > last_dropped && running_time >= kSettle)
            late += static_cast<long>(dropped - last_dropped);
        last_dropped = std::max(last_dropped, dropped);
    }
};

void qos_cb(GstBus *, GstMessage *msg, gpointer data) { static_cast<LateDrops *>(data)->on_qos(msg); }

bench::Sample run_ours(const std::string &uri, const char *mode) {
    const bool gl = std::strcmp(mode, "gl") == 0;
    const bool sync = std::strcmp(mode, "count") != 0;
    EngineOptions o;
    if (!gl)
        o.before_loop = [sync](PQVNHandle h) { use_fakesink(h, sync); };
    Engine e(o);
    LateDrops late;
    late.sink = bench::find_base_sink(GST_ELEMENT(e.h->pVideoSink));
    GstBus *bus = gst_element_get_bus(GST_ELEMENT(e.h->pPipeline));
    g_signal_connect(bus, "message::qos", G_CALLBACK(qos_cb), &late);
    bench::Sample s;
    double w0 = bench::wall_now(), c0 = bench::cpu_now();
    CALLGRIND_START_INSTRUMENTATION;
    qvn_set_uri(e.h, uri.c_str());
    qvn_play(e.h);
    e.wait([&] { return e.eos > 0 || e.errors > 0; }, std::chrono::seconds(600));
    CALLGRIND_STOP_INSTRUMENTATION;
    s.seconds = bench::wall_now() - w0;
    s.cpu_seconds = bench::cpu_now() - c0;
    s.dropped = bench::dropped_frames(bench::find_base_sink(GST_ELEMENT(e.h->pVideoSink)));
    e.stop_loop();
    g_signal_handlers_disconnect_by_data(bus, &late);
    gst_object_unref(bus);
    s.late_dropped = late.late;
    if (e.errors)
        std::printf("  ours: error %s\n", e.error_texts.front().c_str());
    return s;
}

bench::Sample run_baseline(const std::string &uri, const char *mode) {
    const bool gl = std::strcmp(mode, "gl") == 0;
    const char *sink = gl ? "glimagesink"
                          : std::strcmp(mode, "count") == 0 ? "fakesink sync=false"
                                                            : "fakesink sync=true";
    GstElement *p = bench::plain_playbin(uri, sink);
    GstElement *vsink = nullptr;
    g_object_get(p, "video-sink", &vsink, nullptr);
    LateDrops late;
    late.sink = bench::find_base_sink(vsink);
    bench::Sample s;
    double w0 = bench::wall_now(), c0 = bench::cpu_now();
    CALLGRIND_START_INSTRUMENTATION;
    gst_element_set_state(p, GST_STATE_PLAYING);
    GstBus *bus = gst_element_get_bus(p);
    for (;;) {
        GstMessage *m = gst_bus_timed_pop_filtered(
            bus, 600 * GST_SECOND,
            static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR | GST_MESSAGE_QOS));
        if (!m)
            break;
        const bool done = GST_MESSAGE_TYPE(m) != GST_MESSAGE_QOS;
        if (!done)
            late.on_qos(m);
        gst_message_unref(m);
        if (done)
            break;
    }
    CALLGRIND_STOP_INSTRUMENTATION;
    gst_object_unref(bus);
    s.seconds = bench::wall_now() - w0;
    s.cpu_seconds = bench::cpu_now() - c0;
    s.dropped = bench::dropped_frames(late.sink);
    if (vsink)
        gst_object_unref(vsink);
    gst_element_set_state(p, GST_STATE_NULL);
    gst_object_unref(p);
    s.late_dropped = late.late;
    return s;
}

} // namespace

const char *const kUsage =
    "usage: bench_video_chain [gl|fakesink] [rounds]\n"
    "       bench_video_chain count ours|baseline\n"
    "  gl        10 s of 1080p30 H.264 in real time into the OpenGL sink (default)\n"
    "  fakesink  the same into a synchronised fake sink\n"
    "  count     one unsynchronised 3 s run for counting instructions under callgrind\n";

int main(int argc, char **argv) {
    gst_init(&argc, &argv);
    const char *mode = argc > 1 ? argv[1] : "gl";
    const bool known = std::strcmp(mode, "gl") == 0 || std::strcmp(mode, "fakesink") == 0 ||
                       std::strcmp(mode, "count") == 0;
    if (!known) {
        const bool help = std::strcmp(mode, "--help") == 0 || std::strcmp(mode, "-h") == 0;
        std::fputs(kUsage, help ? stdout : stderr);
        return help ? 0 : 2;
    }
    if (std::strcmp(mode, "count") == 0) {
        const std::string uri = testmedia::uri(bench::clip_1080p(3, 30));
        const bool ours = argc > 2 && std::strcmp(argv[2], "ours") == 0;
        bench::Sample s = ours ? run_ours(uri, mode) : run_baseline(uri, mode);
        std::printf("%s: %.3f s cpu\n", ours ? "ours" : "baseline", s.cpu_seconds);
        return 0;
    }
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const std::string uri = testmedia::uri(bench::clip_1080p(10, 30));
    const bool gl = std::strcmp(mode, "fakesink") != 0;
    bench::compare(gl ? "playback 1080p30 10 s, GL sink" : "playback 1080p30 10 s, fake sink",
                   rounds, [&] { return run_ours(uri, gl ? "gl" : "fakesink"); },
                   [&] { return run_baseline(uri, gl ? "gl" : "fakesink"); });
    return 0;
}
