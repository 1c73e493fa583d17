/*
 * Building blocks for timing a player against a plain GStreamer playbin. compare runs two
 * Sample-producing callbacks in alternating order and prints medians and ratios. The playbin
 * helpers build, start, seek and tear down a baseline pipeline. FrameWatch puts a probe on a
 * sink's input pad and records, under its mutex, the wall time of the first buffer after arm(),
 * optionally only after a flush-stop. The clip functions build gst-launch descriptions for
 * synthetic test media and hand them, with a file name, to testmedia::make.
 */
#include "BenchSupport.h"

#include "TestMedia.h"

#include <gst/base/gstbasesink.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sys/resource.h>

namespace bench {

// The vector is taken by value, so sorting leaves the caller's data alone; an even count averages
// the two middle values ({4,1,3,2} gives (2+3)/2 = 2.5), and an empty one gives 0.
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
    // Seconds and microseconds are summed separately over user and system time, then joined into
    // one fractional figure.
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double wall_now() {
    using namespace std::chrono;
    // steady_clock never goes back, so differences of these values are valid spans even if the
    // system clock changes.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void compare(const std::string &title, int rounds, const std::function<Sample()> &ours,
             const std::function<Sample()> &baseline) {
    std::vector<double> ow, oc, bw, bc;
    // Dropped counts are summed over all rounds rather than taken as a median.
    long od = 0, bd = 0, ol = 0, bl = 0;
    for (int r = 0; r < rounds; ++r) {
        // The side that runs first in a round pays a little more (caches,
        // scheduling), so the sides take turns.
        Sample a, b;
        if (r % 2 == 0) {
            a = ours();
            b = baseline();
        } else {
            b = baseline();
            a = ours();
        }
        ow.push_back(a.seconds);
        oc.push_back(a.cpu_seconds);
        od += a.dropped;
        ol += a.late_dropped;
        bw.push_back(b.seconds);
        bc.push_back(b.cpu_seconds);
        bd += b.dropped;
        bl += b.late_dropped;
        std::printf("  round %d: ours %.4f s (cpu %.3f s, dropped %ld)  baseline %.4f s (cpu %.3f s, dropped %ld)\n",
                    r + 1, a.seconds, a.cpu_seconds, a.dropped, b.seconds, b.cpu_seconds, b.dropped);
        std::fflush(stdout);
    }
    // A zero or negative baseline gives a ratio of 0 instead of a division.
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    std::printf("%s: wall median ours %.4f s, baseline %.4f s, ratio %.2fx\n", title.c_str(),
                median(ow), median(bw), ratio(median(ow), median(bw)));
    std::printf("%s: cpu  median ours %.3f s, baseline %.3f s, ratio %.2fx; dropped frames ours %ld "
                "(%ld after 1 s), baseline %ld (%ld after 1 s)\n",
                title.c_str(), median(oc), median(bc), ratio(median(oc), median(bc)), od, ol, bd, bl);
    std::fflush(stdout);
}

GstElement *plain_playbin(const std::string &uri, const char *video_sink) {
    GstElement *p = gst_element_factory_make("playbin", nullptr);
    GError *error = nullptr;
    // TRUE ghosts the description's unlinked pads, so a multi-element description works as one
    // sink; a parse error is only freed, not reported.
    GstElement *sink = gst_parse_bin_from_description(video_sink, TRUE, &error);
    if (error)
        g_error_free(error);
    g_object_set(p, "uri", uri.c_str(), "video-sink", sink, nullptr);
    return p;
}

GlPlaybin start_gl_playbin(const std::string &uri, GstState state, const char *suburi) {
    GlPlaybin p;
    p.pipeline = plain_playbin(uri, "glimagesink");
    if (suburi)
        g_object_set(p.pipeline, "suburi", suburi, nullptr);
    // g_object_get adds a reference to the sink, which stop_gl_playbin drops.
    g_object_get(p.pipeline, "video-sink", &p.sink, nullptr);
    gst_element_set_state(p.pipeline, state);
    // Waits up to 60 s for the state change to finish, so the caller starts from a settled
    // pipeline.
    gst_element_get_state(p.pipeline, nullptr, nullptr, 60 * GST_SECOND);
    return p;
}

void stop_gl_playbin(GlPlaybin &p) {
    if (p.sink)
        gst_object_unref(p.sink);
    gst_element_set_state(p.pipeline, GST_STATE_NULL);
    gst_object_unref(p.pipeline);
    // Both pointers go back to null once their references are dropped.
    p = GlPlaybin{};
}

bool accurate_seek(GstElement *pipeline, int64_t position) {
    // A SET stop of -1 means play to the end; ACCURATE asks for the exact position rather than the
    // nearest key frame, and FLUSH empties the pipeline first.
    return gst_element_seek(pipeline, 1.0, GST_FORMAT_TIME,
                            static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                            GST_SEEK_TYPE_SET, position, GST_SEEK_TYPE_SET, -1) == TRUE;
}

bool wait_eos(GstElement *pipeline, GstClockTime timeout) {
    GstBus *bus = gst_element_get_bus(pipeline);
    // Only EOS and error messages are popped; others stay on the bus. A timeout yields null and so
    // false, as does an error.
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
    // A sink without a "stats" property reports 0 rather than being asked for it.
    if (!sink || !g_object_class_find_property(G_OBJECT_GET_CLASS(sink), "stats"))
        return 0;
    g_object_get(sink, "stats", &stats, nullptr);
    guint64 dropped = 0;
    if (stats) {
        // A missing "dropped" field leaves the count at 0.
        gst_structure_get_uint64(stats, "dropped", &dropped);
        gst_structure_free(stats);
    }
    return static_cast<long>(dropped);
}

GstElement *find_base_sink(GstElement *e) {
    if (!e || GST_IS_BASE_SINK(e))
        return e;
    if (!GST_IS_BIN(e))
        return nullptr;
    GstElement *found = nullptr;
    // Walks the bin's children recursively and stops at the first base sink in the iterator's
    // order; a resync or error result also ends the loop with nothing found.
    GstIterator *it = gst_bin_iterate_recurse(GST_BIN(e));
    GValue v = G_VALUE_INIT;
    while (!found && gst_iterator_next(it, &v) == GST_ITERATOR_OK) {
        auto *child = GST_ELEMENT(g_value_get_object(&v));
        if (GST_IS_BASE_SINK(child))
            found = child;
        // Releases the child reference held in the GValue; the pointer returned carries no
        // reference of its own.
        g_value_reset(&v);
    }
    g_value_unset(&v);
    gst_iterator_free(it);
    return found;
}

FrameWatch::FrameWatch(GstElement *sink) {
    // A null sink, or one without a static "sink" pad, leaves the watch inert: no probe, and the
    // destructor does nothing.
    pad_ = sink ? gst_element_get_static_pad(sink, "sink") : nullptr;
    // Buffers give the frame time; flush events are a probe type apart from ordinary downstream
    // events, so both are asked for in order to see flush-stop.
    if (pad_)
        id_ = gst_pad_add_probe(pad_,
                                static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER |
                                                             GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM |
                                                             GST_PAD_PROBE_TYPE_EVENT_FLUSH),
                                probe, this, nullptr);
}

FrameWatch::~FrameWatch() {
    if (pad_) {
        gst_pad_remove_probe(pad_, id_);
        gst_object_unref(pad_);
    }
}

void FrameWatch::arm(bool after_flush) {
    // Resets under the lock, so a probe on a streaming thread sees the three fields change
    // together.
    std::lock_guard lock(m_);
    armed_ = true;
    need_flush_ = after_flush;
    seen_ = -1;
}

double FrameWatch::wait(double timeout_s) {
    std::unique_lock lock(m_);
    // Returns on the first counted frame or after timeout_s; the predicate covers spurious
    // wake-ups and a frame seen before wait was called, and -1 comes back when none came.
    cv_.wait_for(lock, std::chrono::duration<double>(timeout_s), [this] { return seen_ >= 0; });
    return seen_;
}

GstPadProbeReturn FrameWatch::probe(GstPad *, GstPadProbeInfo *info, gpointer data) {
    auto *self = static_cast<FrameWatch *>(data);
    // The time is taken before the lock, so contention on it does not delay the stamp.
    const double now = wall_now();
    std::lock_guard lock(self->m_);
    if (!self->armed_)
        return GST_PAD_PROBE_OK;
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
        // Only the first buffer after arm counts; later ones leave seen_ alone until the next arm.
        if (!self->need_flush_ && self->seen_ < 0) {
            self->seen_ = now;
            self->cv_.notify_all();
        }
    } else if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_FLUSH_STOP) {
        // Any other event passes without effect; only flush-stop ends the wait for a flush.
        self->need_flush_ = false;
    }
    // The probe never blocks or drops data.
    return GST_PAD_PROBE_OK;
}

namespace {

// Moving bars with a running clock: decoding costs about what a real film of
// that size does.
std::string moving_bars_h264(int seconds, int key_interval) {
    // At 30/1, seconds*30 buffers make the length; the moving bars and the overlaid clock make
    // each frame differ from the last.
    return "videotestsrc num-buffers=" + std::to_string(seconds * 30) +
           " pattern=smpte horizontal-speed=4 ! video/x-raw,width=1920,height=1080,"
           "framerate=30/1 ! timeoverlay font-desc=\"Sans 60\" "
           "! videoconvert ! video/x-raw,format=I420 ! x264enc speed-preset=veryfast "
           "key-int-max=" + std::to_string(key_interval) + " bitrate=8000 ! h264parse";
}

// A sine as Vorbis into the muxer named m, as long as the video.
std::string sine_vorbis(int seconds) {
    // Buffers of 1024 samples at 44100 Hz, one more than the whole count: 10 s gives 441000/1024 =
    // 430, plus 1, so 431 buffers, just over 10 s. The description ends at the muxer named m,
    // which the caller must define.
    return "audiotestsrc volume=0.1 num-buffers=" + std::to_string(seconds * 44100 / 1024 + 1) +
           " samplesperbuffer=1024 ! audio/x-raw,rate=44100,channels=2 ! audioconvert "
           "! vorbisenc ! queue ! m. ";
}

} // namespace

std::string clip_1080p(int seconds, int key_interval) {
    // The file name carries the length and the key interval, so clips with different parameters
    // get different files.
    return testmedia::make("bench-1080p-" + std::to_string(seconds) + "s-k" +
                               std::to_string(key_interval) + ".mkv",
                           moving_bars_h264(seconds, key_interval) +
                               " ! matroskamux ! filesink location={out}");
}

std::string clip_1080p_av(int seconds) {
    // The muxer comes first with name m so the video and audio branches after it can link to it by
    // name; the video's key interval is fixed at 30 frames.
    return testmedia::make("bench-1080p-av-" + std::to_string(seconds) + "s.mkv",
                           "matroskamux name=m ! filesink location={out} " +
                               moving_bars_h264(seconds, 30) + " ! queue ! m. " +
                               sine_vorbis(seconds));
}

namespace {

// Solid steps of `step_frames` frames each, blue and red in turn (red first
// with `red_first`), with a sine as long.
std::string colour_clip(const std::string &name, int steps, int step_frames, bool red_first,
                        int key_interval = 30) {
    // One source per step, joined end to end. With a key frame every second
    // a step's first frame is a key frame and a seek to a key frame near the
    // target never lands in the neighbouring step; with key frames further
    // apart only an accurate seek does (the encoder must not add key frames
    // at the changes of colour). No B-frames: across the joins the
    // encoder would stamp them out of order, and the file's pictures would no
    // longer match its times.
    std::string sources;
    // With red_first false, step 0 takes the second colour and step 1 the first; red_first swaps
    // the two, so the steps alternate either way.
    for (int i = 0; i < steps; ++i)
        sources += "videotestsrc num-buffers=" + std::to_string(step_frames) +
                   " pattern=solid-color foreground-color=" +
                   ((i % 2 == 1) != red_first ? "0xffe04020" : "0xff2040e0") +
                   " ! video/x-raw,width=1920,height=1080,framerate=30/1 ! c. ";
    // The concat element c plays the step sources one after another into one encoder; the audio
    // length is the total frame count at 30 fps, so 6 steps of 150 frames give 30 s.
    return testmedia::make(name,
                           "matroskamux name=m ! filesink location={out} "
                           "concat name=c ! videoconvert ! video/x-raw,format=I420 "
                           "! x264enc speed-preset=veryfast bframes=0 key-int-max=" +
                               std::to_string(key_interval) +
                               " option-string=scenecut=0 bitrate=4000 ! h264parse ! queue ! m. " +
                               sources + sine_vorbis(steps * step_frames / 30));
}

} // namespace

std::string clip_colour_steps(int steps, int key_interval) {
    // A step is kColourStepSeconds * 30 = 150 frames; only a key interval other than 30 is added
    // to the name.
    return colour_clip("bench-colour-steps-" + std::to_string(steps) +
                           (key_interval == 30 ? "" : "-k" + std::to_string(key_interval)) + ".mkv",
                       steps, kColourStepSeconds * 30, false, key_interval);
}

std::string clip_8k(int seconds) {
    // The fastest preset and four encoder threads; the key interval is 30 frames.
    return testmedia::make("bench-8k-" + std::to_string(seconds) + "s.mkv",
                           "videotestsrc num-buffers=" + std::to_string(seconds * 30) +
                               " pattern=smpte horizontal-speed=8 ! video/x-raw,width=7680,"
                               "height=4320,framerate=30/1 ! videoconvert ! video/x-raw,format=I420 "
                               "! x264enc speed-preset=ultrafast key-int-max=30 bitrate=40000 threads=4 "
                               "! h264parse ! matroskamux ! filesink location={out}");
}

std::string clip_solid(bool red, int seconds) {
    // A single step, so red alone decides which of the two colours the clip shows.
    return colour_clip(std::string("bench-") + (red ? "red-" : "blue-") + std::to_string(seconds) +
                           "s.mkv",
                       1, seconds * 30, red);
}

} // namespace bench
