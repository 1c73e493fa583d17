#include "BenchSupport.h"

#include "TestMedia.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sys/resource.h>

namespace bench {

double median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double cpu_now() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double wall_now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void compare(const std::string &title, int rounds, const std::function<Sample()> &ours,
             const std::function<Sample()> &baseline) {
    std::vector<double> ow, oc, bw, bc;
    long od = 0, bd = 0;
    for (int r = 0; r < rounds; ++r) {
        Sample a = ours();
        Sample b = baseline();
        ow.push_back(a.seconds);
        oc.push_back(a.cpu_seconds);
        od += a.dropped;
        bw.push_back(b.seconds);
        bc.push_back(b.cpu_seconds);
        bd += b.dropped;
        std::printf("  round %d: ours %.4f s (cpu %.3f s, dropped %ld)  baseline %.4f s (cpu %.3f s, dropped %ld)\n",
                    r + 1, a.seconds, a.cpu_seconds, a.dropped, b.seconds, b.cpu_seconds, b.dropped);
        std::fflush(stdout);
    }
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    std::printf("%s: wall median ours %.4f s, baseline %.4f s, ratio %.2fx\n", title.c_str(),
                median(ow), median(bw), ratio(median(ow), median(bw)));
    std::printf("%s: cpu  median ours %.3f s, baseline %.3f s, ratio %.2fx; dropped frames ours %ld, baseline %ld\n",
                title.c_str(), median(oc), median(bc), ratio(median(oc), median(bc)), od, bd);
    std::fflush(stdout);
}

GstElement *plain_playbin(const std::string &uri, const char *video_sink) {
    GstElement *p = gst_element_factory_make("playbin", nullptr);
    GError *error = nullptr;
    GstElement *sink = gst_parse_bin_from_description(video_sink, TRUE, &error);
    if (error)
        g_error_free(error);
    g_object_set(p, "uri", uri.c_str(), "video-sink", sink, nullptr);
    return p;
}

bool wait_eos(GstElement *pipeline, GstClockTime timeout) {
    GstBus *bus = gst_element_get_bus(pipeline);
    GstMessage *m = gst_bus_timed_pop_filtered(
        bus, timeout, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    bool eos = m && GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS;
    if (m)
        gst_message_unref(m);
    gst_object_unref(bus);
    return eos;
}

long dropped_frames(GstElement *sink) {
    GstStructure *stats = nullptr;
    if (!sink || !g_object_class_find_property(G_OBJECT_GET_CLASS(sink), "stats"))
        return 0;
    g_object_get(sink, "stats", &stats, nullptr);
    guint64 dropped = 0;
    if (stats) {
        gst_structure_get_uint64(stats, "dropped", &dropped);
        gst_structure_free(stats);
    }
    return static_cast<long>(dropped);
}

std::string clip_1080p(int seconds, int key_interval) {
    const std::string frames = std::to_string(seconds * 30);
    return testmedia::make("bench-1080p-" + std::to_string(seconds) + "s-k" +
                               std::to_string(key_interval) + ".mkv",
                           "videotestsrc num-buffers=" + frames +
                               " pattern=ball ! video/x-raw,width=1920,height=1080,framerate=30/1 "
                               "! videoconvert ! video/x-raw,format=I420 ! x264enc speed-preset=veryfast "
                               "key-int-max=" + std::to_string(key_interval) +
                               " bitrate=8000 ! h264parse ! matroskamux ! filesink location={out}");
}

} // namespace bench
