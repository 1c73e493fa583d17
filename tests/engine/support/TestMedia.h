// Media for the tests, generated with GStreamer itself on first use and cached
// for the rest of the run.
#pragma once

#include <gst/gst.h>

#include <functional>
#include <string>

namespace testmedia {

// Runs `description` (a gst-launch style pipeline whose file sink location is
// written as {out}) once and returns the path of the file it wrote. Files are
// named by `name`; parallel test processes share them safely.
std::string make(const std::string &name, const std::string &description);
// The same, with `prepare` run on the built pipeline before it starts.
std::string make(const std::string &name, const std::string &description,
                 const std::function<void(GstElement *)> &prepare);

// Common clips.
std::string av_clip();        // 3 s, 320x240 H.264 + Vorbis in Matroska
std::string video_clip();     // 2 s, 320x240 H.264 in Matroska, no audio
std::string long_clip();      // 12 s, 320x240 H.264 + Vorbis, key frame every 30 frames
// 2 s of MJPEG in Matroska whose pictures claim 16384x16384 in their headers
// (and so in the container) while each holds the scan of a 64x64 picture.
std::string giant_mjpeg_clip();

// A file with fixed bytes (for non-media and damaged inputs).
std::string write_file(const std::string &name, const std::string &bytes);
// The first `bytes` bytes of an existing file.
std::string truncated_copy(const std::string &src, const std::string &name, size_t bytes);

std::string uri(const std::string &path);
std::string dir();

} // namespace testmedia
