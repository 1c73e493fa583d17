// File snapshot: one 320x240 JPEG picture out of a 1080p H.264 clip at a
// position mid-way; ours (qvn_image_snapshot) against a minimal pipeline
// filesrc ! decodebin ! videoconvert ! videoscale ! appsink that pauses,
// seeks and pulls its preroll frame. The baseline saves the same JPEG, so
// both sides do the same work from the file to the picture on disk.
//   bench_snapshot [rounds]
#include "BenchSupport.h"
#include "TestMedia.h"
#include "qvnkit.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gst/app/gstappsink.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int64_t kPosition = 4'300'000'000; // between two key frames
constexpr int kWidth = 320, kHeight = 240;

// The appsink caps force square-pixel RGB at exactly kWidth x kHeight, so videoconvert and
// videoscale deliver the layout the pixbuf below reads. The function returns true only once the
// JPEG is written.
bool baseline_snapshot(const std::string &media, const std::string &out) {
    const std::string desc = "filesrc location=\"" + media +
                             "\" ! decodebin ! videoconvert ! videoscale ! appsink name=sink "
                             "caps=video/x-raw,format=RGB,pixel-aspect-ratio=1/1,width=" +
                             std::to_string(kWidth) + ",height=" + std::to_string(kHeight);
    GstElement *p = gst_parse_launch(desc.c_str(), nullptr);
    if (!p)
        return false;
    GstElement *sink = gst_bin_get_by_name(GST_BIN(p), "sink");
    gst_element_set_state(p, GST_STATE_PAUSED);
    // The timeout is kPosition read as nanoseconds, 4.3 s, and the seek is issued after the pause
    // has completed or that time has passed.
    gst_element_get_state(p, nullptr, nullptr, kPosition);
    // A flushing key-unit seek lands on a key frame rather than the exact position, and the sink
    // prerolls again on that frame.
    gst_element_seek_simple(p, GST_FORMAT_TIME,
                            static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT),
                            kPosition);
    bool saved = false;
    // This blocks until the sink prerolls after the seek. A null sample leaves saved false.
    if (GstSample *sample = gst_app_sink_pull_preroll(GST_APP_SINK(sink))) {
        GstMapInfo map;
        GstBuffer *buffer = gst_sample_get_buffer(sample);
        if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            // The row stride (320*3+3)&~3 is 960, the 4-byte-rounded RGB stride. The pixbuf wraps
            // the mapped memory without copying, so it is saved and released before the unmap.
            GdkPixbuf *image = gdk_pixbuf_new_from_data(map.data, GDK_COLORSPACE_RGB, FALSE, 8,
                                                        kWidth, kHeight, (kWidth * 3 + 3) & ~3,
                                                        nullptr, nullptr);
            saved = gdk_pixbuf_save(image, out.c_str(), "jpeg", nullptr, nullptr);
            g_object_unref(image);
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
    }
    // gst_bin_get_by_name returned a reference, which is dropped here.
    gst_object_unref(sink);
    gst_element_set_state(p, GST_STATE_NULL);
    gst_object_unref(p);
    return saved;
}

} // namespace

int main(int argc, char **argv) {
    gst_init(&argc, &argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
    // Ten seconds of 1080p with a key frame every 30 frames.
    std::string media = bench::clip_1080p(10, 30);
    std::string out_ours = testmedia::dir() + "/bench-snapshot-ours.jpg";
    const std::string out_base = testmedia::dir() + "/bench-snapshot-baseline.jpg";

    // The request's strings borrow media and out_ours, which outlive it until qvn_image_close.
    PQVNImage req = qvn_image_init();
    req->szLocation = media.data();
    req->szFileName = out_ours.data();
    req->szType = const_cast<char *>("jpeg");
    req->nWidth = kWidth;
    req->nHeight = kHeight;
    req->nParNum = 1;
    req->nParDenom = 1;

    // Wall and CPU time are taken around one snapshot. A failed snapshot is reported but still
    // timed.
    auto measure = [](const char *who, const std::function<bool()> &snap) {
        bench::Sample s;
        const double w0 = bench::wall_now(), c0 = bench::cpu_now();
        if (!snap())
            std::printf("  %s: no snapshot\n", who);
        s.seconds = bench::wall_now() - w0;
        s.cpu_seconds = bench::cpu_now() - c0;
        return s;
    };
    auto ours = [&] { return measure("ours", [&] { return qvn_image_snapshot(req, kPosition) == 1; }); };
    auto baseline = [&] {
        return measure("baseline", [&] { return baseline_snapshot(media, out_base); });
    };
    // Each side runs once before the comparison and its sample is discarded, so no timed round
    // pays for first use.
    ours();
    baseline();
    bench::compare("snapshot 1080p H.264 to 320x240 JPEG", rounds, ours, baseline);
    // The request is released only after every round has used it.
    qvn_image_close(req);
    return 0;
}
