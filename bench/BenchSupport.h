// Shared pieces of the benchmarks: rounds, medians, CPU time, the report line.
#pragma once

#include <gst/gst.h>

#include <functional>
#include <string>
#include <vector>

namespace bench {

struct Sample {
    double seconds = 0;     // wall time of the measured span
    double cpu_seconds = 0; // process CPU time (all threads) of the span
    long dropped = 0;       // frames the sink did not show
};

double median(std::vector<double> v);

// Process CPU time (user + system, all threads) in seconds.
double cpu_now();
double wall_now();

// Runs `ours` and `baseline` alternately `rounds` times and prints, for each
// measured quantity, the medians and the ratio ours/baseline.
void compare(const std::string &title, int rounds, const std::function<Sample()> &ours,
             const std::function<Sample()> &baseline);

// A plain playbin with `video_sink` (a gst-launch description) as its video
// sink, for the baselines.
GstElement *plain_playbin(const std::string &uri, const char *video_sink);

// Waits on a pipeline's bus for EOS or an error; true at EOS.
bool wait_eos(GstElement *pipeline, GstClockTime timeout);

// Frames the sink dropped, from basesink's statistics.
long dropped_frames(GstElement *sink);

// Media used by several benchmarks.
std::string clip_1080p(int seconds, int key_interval);

} // namespace bench
