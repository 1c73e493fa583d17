// Constants shared by the player's units.
#pragma once

#include <cstdint>

// Kind of the current media source; it picks the URI prefix.
enum TZOLTInputMedia : uint8_t { imFile, imFtp, imHttp, imMms };

// The media framework's web site; the maker's addresses come from the
// settings (uNetHosts.h).
inline constexpr const char *cFrameworkURL = "https://gstreamer.freedesktop.org/";
