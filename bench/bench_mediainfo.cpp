// Media information: qvn_mediainfo_get_info against the discoverer called
// directly (gst_discoverer_discover_uri), over 10 generated files of assorted
// containers and codecs. Both sides make a discoverer with a 5 s time-out per
// file, as the player's calls do, and read one file with it.
//   bench_mediainfo [rounds]
#include "BenchSupport.h"
#include "TestMedia.h"
#include "qvnkit.h"

#include <gst/pbutils/pbutils.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Per-file time-out in seconds: passed as seconds to qvn_mediainfo_get_info, and multiplied by
// GST_SECOND into nanoseconds for the discoverer.
constexpr int kTimeoutS = 5;

// Pipeline text for 30 frames of 320x240 at 30/1, one second of video, ending in the caller's
// encoder text, which continues the chain into a muxer pad or a filesink.
std::string video(const char *encode) {
    return std::string("videotestsrc num-buffers=30 ! video/x-raw,width=320,height=240,framerate=30/1 "
                       "! videoconvert ! ") + encode;
}
// 43 buffers of 1024 samples at 44100 Hz give 44032 samples, about one second, to match the
// video's length.
std::string audio(const char *encode) {
    return std::string("audiotestsrc num-buffers=43 samplesperbuffer=1024 ! audio/x-raw,rate=44100,channels=2 "
                       "! audioconvert ! ") + encode;
}

// Ten files: two from testmedia plus eight made from launch descriptions that name their output as
// {out}; the muxed ones start with a named muxer "m" and link each stream's queue to "m.".
std::vector<std::string> files() {
    using testmedia::make;
    // Shared by the MP4 and MPEG-TS entries; h264parse sits before each muxer.
    const std::string h264 = video("x264enc speed-preset=ultrafast ! h264parse");
    return {
        testmedia::av_clip(),
        testmedia::video_clip(),
        make("bench-mi-h264-aac.mp4", "mp4mux name=m ! filesink location={out} " + h264 +
                                          " ! queue ! m. " + audio("avenc_aac ! queue ! m.")),
        make("bench-mi-vp8-opus.webm", "webmmux name=m ! filesink location={out} " +
                                           video("vp8enc deadline=1 ! queue ! m. ") +
                                           audio("audioresample ! opusenc ! queue ! m.")),
        make("bench-mi-theora-vorbis.ogg", "oggmux name=m ! filesink location={out} " +
                                               video("theoraenc ! queue ! m. ") +
                                               audio("vorbisenc ! queue ! m.")),
        make("bench-mi-mjpeg.avi",
             video("jpegenc ! avimux ! filesink location={out}")),
        make("bench-mi-h264-mp3.ts", "mpegtsmux name=m ! filesink location={out} " + h264 +
                                         " ! queue ! m. " +
                                         audio("lamemp3enc ! mpegaudioparse ! queue ! m.")),
        make("bench-mi-audio.flac", audio("flacenc ! filesink location={out}")),
        make("bench-mi-audio.wav", audio("wavenc ! filesink location={out}")),
        make("bench-mi-audio.mka", audio("vorbisenc ! matroskamux ! filesink location={out}")),
    };
}

} // namespace

int main(int argc, char **argv) {
    gst_init(&argc, &argv);
    gst_pb_utils_init();
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 21;
    std::vector<std::string> uris;
    for (const auto &f : files())
        uris.push_back(testmedia::uri(f));

    // Mean time per file over the set.
    auto measure = [&](const char *who, const std::function<bool(const std::string &)> &read) {
        bench::Sample s;
        const double w0 = bench::wall_now(), c0 = bench::cpu_now();
        for (const auto &u : uris)
            if (!read(u))
                std::printf("  %s: no information for %s\n", who, u.c_str());
        // Totals are divided by the file count, so 10 files read in 0.5 s give 0.05 s per file;
        // files that fail still count in the mean and only print a line.
        s.seconds = (bench::wall_now() - w0) / static_cast<double>(uris.size());
        s.cpu_seconds = (bench::cpu_now() - c0) / static_cast<double>(uris.size());
        return s;
    };
    auto ours = [&] {
        // A fresh handle per file, closed at once, so each call includes the set-up cost, as the
        // baseline's new discoverer does.
        return measure("ours", [](const std::string &u) {
            PQVNMediaInfo info = qvn_mediainfo_init();
            const int32_t r = qvn_mediainfo_get_info(info, u.c_str(), kTimeoutS);
            qvn_mediainfo_close(info);
            return r == 0;
        });
    };
    auto baseline = [&] {
        return measure("baseline", [](const std::string &u) {
            GstDiscoverer *d = gst_discoverer_new(kTimeoutS * GST_SECOND, nullptr);
            // A null discoverer leaves info null, and a null info gives ok false; each unref below
            // is guarded for the same nulls.
            GstDiscovererInfo *info = d ? gst_discoverer_discover_uri(d, u.c_str(), nullptr) : nullptr;
            const bool ok = info && gst_discoverer_info_get_result(info) == GST_DISCOVERER_OK;
            if (info)
                gst_discoverer_info_unref(info);
            if (d)
                g_object_unref(d);
            return ok;
        });
    };
    // One unmeasured call of each side loads the plugins and warms the caches before the measured
    // rounds.
    ours();
    baseline();
    bench::compare("media information, 10 files (per file)", rounds, ours, baseline);
    return 0;
}
