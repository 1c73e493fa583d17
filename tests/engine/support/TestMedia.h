// Media for the tests, generated with GStreamer itself on first use and cached
// for the rest of the run.
#pragma once

#include <string>

namespace testmedia {

// Runs `description` (a gst-launch style pipeline whose file sink location is
// written as {out}) once and returns the path of the file it wrote. Files are
// named by `name`; parallel test processes share them safely.
std::string make(const std::string &name, const std::string &description);

// Common clips.
std::string av_clip();        // 3 s, 320x240 H.264 + Vorbis in Matroska
std::string video_clip();     // 2 s, 320x240 H.264 in Matroska, no audio
std::string long_clip();      // 12 s, 320x240 H.264 + Vorbis, key frame every 30 frames

// A file with fixed bytes (for non-media and damaged inputs).
std::string write_file(const std::string &name, const std::string &bytes);
// The first `bytes` bytes of an existing file.
std::string truncated_copy(const std::string &src, const std::string &name, size_t bytes);

std::string uri(const std::string &path);
std::string dir();

} // namespace testmedia
