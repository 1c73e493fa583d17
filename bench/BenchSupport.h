// Shared pieces of the benchmarks: rounds, medians, CPU time, the report line.
#pragma once

#include <gst/gst.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace bench {

struct Sample {
    double seconds = 0;     // wall time of the measured span
    double cpu_seconds = 0; // process CPU time (all threads) of the span
    long dropped = 0;       // frames the sink did not show
    long late_dropped = 0;  // of those, frames not shown after the first second
};

double median(std::vector<double> v);

// Process CPU time (user + system, all threads) in seconds.
double cpu_now();
double wall_now();

// Runs `ours` and `baseline` alternately `rounds` times (taking turns at going
// first) and prints, for each
// measured quantity, the medians and the ratio ours/baseline.
void compare(const std::string &title, int rounds, const std::function<Sample()> &ours,
             const std::function<Sample()> &baseline);

// A plain playbin with `video_sink` (a gst-launch description) as its video
// sink, for the baselines.
GstElement *plain_playbin(const std::string &uri, const char *video_sink);

// A plain playbin into glimagesink (with `suburi` when given), brought to
// `state` and settled, and its video sink for watching frames.
struct GlPlaybin {
    GstElement *pipeline = nullptr;
    GstElement *sink = nullptr;
};
GlPlaybin start_gl_playbin(const std::string &uri, GstState state, const char *suburi = nullptr);
// Takes the pipeline down and drops both references.
void stop_gl_playbin(GlPlaybin &p);
// A flushing, accurate seek to `position` with no stop; true when sent.
bool accurate_seek(GstElement *pipeline, int64_t position);

// Waits on a pipeline's bus for EOS or an error; true at EOS.
bool wait_eos(GstElement *pipeline, GstClockTime timeout);

// Frames the sink dropped, from basesink's statistics.
long dropped_frames(GstElement *sink);

// The element that actually receives the frames: `e` itself when it is a
// base sink, else the first base sink inside it (the GL sink is a bin).
GstElement *find_base_sink(GstElement *e);

// Notes the wall time (wall_now) at which a frame reaches a sink's input pad.
// Both sides of a benchmark watch the same pad of the same kind of sink, so
// "a frame was handed to the sink" means the same thing on both.
class FrameWatch {
public:
    explicit FrameWatch(GstElement *sink); // a base sink (see find_base_sink)
    ~FrameWatch();
    FrameWatch(const FrameWatch &) = delete;
    FrameWatch &operator=(const FrameWatch &) = delete;

    // Forgets what was seen so far. With `after_flush`, frames still in flight
    // from before a flushing seek are not counted: only the first frame after
    // the next flush-stop is.
    void arm(bool after_flush = false);
    // The wall time of the first counted frame since arm(), or < 0 when none
    // came within `timeout_s`.
    double wait(double timeout_s);

private:
    static GstPadProbeReturn probe(GstPad *pad, GstPadProbeInfo *info, gpointer data);
    GstPad *pad_ = nullptr;
    gulong id_ = 0;
    std::mutex m_;
    std::condition_variable cv_;
    bool armed_ = false;
    bool need_flush_ = false;
    double seen_ = -1;
};

// Media used by several benchmarks.
std::string clip_1080p(int seconds, int key_interval);
// The same moving bars with a key frame every second, and a Vorbis sine.
std::string clip_1080p_av(int seconds);
// 1080p30 H.264 + Vorbis in `steps` steps of kColourStepSeconds each, blue
// and red in turn (blue first), a key frame every `key_interval` frames: an
// accurate seek by one step always changes the colour.
constexpr int kColourStepSeconds = 5;
std::string clip_colour_steps(int steps, int key_interval = 30);
// One colour of those (red, or blue), 1080p30 H.264 + Vorbis.
std::string clip_solid(bool red, int seconds);
// 8K (7680x4320) 30 fps H.264 moving bars, a key frame every second, no sound;
// short, as an 8K encode is slow.
constexpr int k8kClipSeconds = 5;
std::string clip_8k(int seconds = k8kClipSeconds);

} // namespace bench
