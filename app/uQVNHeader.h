// Run-time binding of the media engine library. The player never links
// Qvnkit: it opens the library from its bundle and looks every entry point up
// by name. The record layouts come from the library's own public header.
#pragma once

#include "qvnkit.h"

#include <QString>

#include <atomic>
#include <cstddef>
#include <utility>

namespace uQVNHeader {

// Declared in the binding list but never exported by the library.
using qvn_image_capture_fn = int32_t (*)(PQVNImage image, int64_t position);

#define QVN_PROC(name) decltype(&::name)

// The bound names in binding order; the library lacks qvn_image_capture.
#define QVN_BINDING_LIST(X)                                                       \
    X(qvn_init, QVN_PROC(qvn_init))                                               \
    X(qvn_set_dot_dir, QVN_PROC(qvn_set_dot_dir))                                 \
    X(qvn_version, QVN_PROC(qvn_version))                                         \
    X(qvn_get_media_size, QVN_PROC(qvn_get_media_size))                           \
    X(qvn_set_window, QVN_PROC(qvn_set_window))                                   \
    X(qvn_overlay_expose, QVN_PROC(qvn_overlay_expose))                           \
    X(qvn_set_window_rect, QVN_PROC(qvn_set_window_rect))                         \
    X(qvn_set_uri, QVN_PROC(qvn_set_uri))                                         \
    X(qvn_set_subtitle_uri, QVN_PROC(qvn_set_subtitle_uri))                       \
    X(qvn_set_subtitle_font, QVN_PROC(qvn_set_subtitle_font))                     \
    X(qvn_set_subtitle_encodings, QVN_PROC(qvn_set_subtitle_encodings))           \
    X(qvn_get_encodings_count, QVN_PROC(qvn_get_encodings_count))                 \
    X(qvn_get_subtitle_encoding_index, QVN_PROC(qvn_get_subtitle_encoding_index)) \
    X(qvn_set_callback, QVN_PROC(qvn_set_callback))                               \
    X(qvn_open, QVN_PROC(qvn_open))                                               \
    X(qvn_main_loop, QVN_PROC(qvn_main_loop))                                     \
    X(qvn_get_decoder, QVN_PROC(qvn_get_decoder))                                 \
    X(qvn_analyze_streams, QVN_PROC(qvn_analyze_streams))                         \
    X(qvn_init_volume, QVN_PROC(qvn_init_volume))                                 \
    X(qvn_set_volume, QVN_PROC(qvn_set_volume))                                   \
    X(qvn_set_enable_factory, QVN_PROC(qvn_set_enable_factory))                   \
    X(qvn_play, QVN_PROC(qvn_play))                                               \
    X(qvn_stop, QVN_PROC(qvn_stop))                                               \
    X(qvn_pause, QVN_PROC(qvn_pause))                                             \
    X(qvn_reset, QVN_PROC(qvn_reset))                                             \
    X(qvn_set_buffer_size, QVN_PROC(qvn_set_buffer_size))                         \
    X(qvn_set_buffer_duration, QVN_PROC(qvn_set_buffer_duration))                 \
    X(qvn_get_flag, QVN_PROC(qvn_get_flag))                                       \
    X(qvn_set_flag, QVN_PROC(qvn_set_flag))                                       \
    X(qvn_set_audio_track, QVN_PROC(qvn_set_audio_track))                         \
    X(qvn_set_subtitle_track, QVN_PROC(qvn_set_subtitle_track))                   \
    X(qvn_set_subtitle_sync, QVN_PROC(qvn_set_subtitle_sync))                     \
    X(qvn_set_color_channel, QVN_PROC(qvn_set_color_channel))                     \
    X(qvn_set_rate, QVN_PROC(qvn_set_rate))                                       \
    X(qvn_set_flip, QVN_PROC(qvn_set_flip))                                       \
    X(qvn_set_force_aspect_ratio, QVN_PROC(qvn_set_force_aspect_ratio))           \
    X(qvn_set_av_offset, QVN_PROC(qvn_set_av_offset))                             \
    X(qvn_seek, QVN_PROC(qvn_seek))                                               \
    X(qvn_query_position, QVN_PROC(qvn_query_position))                           \
    X(qvn_query_duration, QVN_PROC(qvn_query_duration))                           \
    X(qvn_close, QVN_PROC(qvn_close))                                             \
    X(qvn_capture_video, QVN_PROC(qvn_capture_video))                             \
    X(qvn_set_osd_init, QVN_PROC(qvn_set_osd_init))                               \
    X(qvn_set_osd_font, QVN_PROC(qvn_set_osd_font))                               \
    X(qvn_set_osd_color, QVN_PROC(qvn_set_osd_color))                             \
    X(qvn_set_osd_alignment, QVN_PROC(qvn_set_osd_alignment))                     \
    X(qvn_set_osd_outline, QVN_PROC(qvn_set_osd_outline))                         \
    X(qvn_set_osd_shadow, QVN_PROC(qvn_set_osd_shadow))                           \
    X(qvn_set_osd, QVN_PROC(qvn_set_osd))                                         \
    X(qvn_image_init, QVN_PROC(qvn_image_init))                                   \
    X(qvn_image_capture, qvn_image_capture_fn)                                    \
    X(qvn_image_snapshot, QVN_PROC(qvn_image_snapshot))                           \
    X(qvn_image_close, QVN_PROC(qvn_image_close))                                 \
    X(qvn_mediainfo_init, QVN_PROC(qvn_mediainfo_init))                           \
    X(qvn_mediainfo_get_info, QVN_PROC(qvn_mediainfo_get_info))                   \
    X(qvn_mediainfo_close, QVN_PROC(qvn_mediainfo_close))                         \
    /* ends a running main loop; bound after the list above */                    \
    X(qvn_quit_main_loop, QVN_PROC(qvn_quit_main_loop))

// One variable per entry point, named after it; empty while not bound.
#define QVN_DECLARE_VAR(name, type) extern type name;
QVN_BINDING_LIST(QVN_DECLARE_VAR)
#undef QVN_DECLARE_VAR

// 56 names of the binding list plus the loop-ending entry point.
inline constexpr size_t QVN_BINDING_COUNT = 57;

struct TQVNBinding {
    const char *name;
    void **slot; // the variable, seen as a data pointer for the loader
};
// The bindings in binding order.
const TQVNBinding *QVNBindings();

// The module handle of the loaded library, null when not loaded.
extern std::atomic<void *> GQVNLibHandle;

inline constexpr const char *cQVNFrameworksDir = "Frameworks/";
inline constexpr const char *cQVNLibraryFile = "Qvnkit.framework/Qvnkit";

// Loads `<folder>Qvnkit.framework/Qvnkit` (folder ends in "/") unless already
// loaded, then binds every name. False when the library does not open.
bool QVNLibraryload(const QString &folder);
// Empties every variable and releases the library; nothing when not loaded.
void QVNLibraryFree();

// Calls a bound entry point; an empty one is skipped and yields a zero result.
template <class R, class... P, class... A>
R QVNCall(R (*fn)(P...), A &&...args) {
    if (!fn)
        return R();
    return fn(std::forward<A>(args)...);
}

} // namespace uQVNHeader
