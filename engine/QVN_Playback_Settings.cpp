// Player settings and video output.
#include "QVN_Internal.h"
#include "QVN_PictureRedraw.h"
#include "QVN_Ref.h"

#include <gst/gl/gl.h>
#include <gst/video/colorbalance.h>
#include <gst/video/video.h>
#include <gst/video/videooverlay.h>

#include <algorithm>
#include <climits>

using namespace qvn;

namespace {

// Writes one property on the player; nothing happens without a player.
template <typename T>
void set_player_property(PQVNHandle h, const char *property, T value) {
    if (GstElement *p = pipeline(h))
        g_object_set(p, property, value, nullptr);
}

// The player forwards its overlay calls to the sink inside the video bin.
GstVideoOverlay *overlay(PQVNHandle h) {
    GstElement *p = pipeline(h);
    return p && GST_IS_VIDEO_OVERLAY(p) ? GST_VIDEO_OVERLAY(p) : nullptr;
}

} // namespace

namespace qvn {

void redraw_picture(PQVNHandle h) {
    GstElement *p = pipeline(h);
    if (!p)
        return;
    GstElement *bin_raw = nullptr;
    g_object_get(p, "video-sink", &bin_raw, nullptr);
    auto bin = adopt(bin_raw);
    if (!bin || !GST_IS_BIN(bin.get()))
        return;
    auto sink = adopt(gst_bin_get_by_interface(GST_BIN(bin.get()), GST_TYPE_VIDEO_OVERLAY));
    if (!sink)
        return;
    // Before its first picture there is nothing to redraw, and the sink's own
    // window, made before any view was handed over, has no size yet: an
    // expose would resize it to nothing, an X error that ends the process.
    // A sink held at READY between playbacks still has that window, and the
    // view it last drew into may be gone.
    GstState current = GST_STATE_VOID_PENDING;
    gst_element_get_state(sink.get(), &current, nullptr, 0);
    if (current < GST_STATE_PAUSED)
        return;
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(sink.get()), "last-sample")) {
        GstSample *last = nullptr;
        g_object_get(sink.get(), "last-sample", &last, nullptr);
        if (!adopt(last))
            return;
    }
    // The sink works out where the picture goes only when its window changes
    // size: a new aspect setting, or a view resized while no frame comes,
    // would otherwise keep the old layout on screen. The GL sink's own
    // expose would also take the picture's overlays in again on this
    // thread, beside its streaming thread doing the same.
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(sink.get()), "context")) {
        GstGLContext *context_raw = nullptr;
        g_object_get(sink.get(), "context", &context_raw, nullptr);
        auto context = adopt(context_raw);
        auto window = adopt(context ? gst_gl_context_get_window(context.get()) : nullptr);
        auto taker = adopt(picture_taker(GST_ELEMENT(h->pVideoSink)));
        if (window && taker)
            redraw_on_gl_thread(window.get(), taker.get(), true);
        return;
    }
    gst_video_overlay_expose(GST_VIDEO_OVERLAY(sink.get()));
}

} // namespace qvn

extern "C" {

QVN_API void qvn_init_volume(PQVNHandle h, double volume) { h->dVolume = volume; }

QVN_API void qvn_set_volume(PQVNHandle h, double volume) {
    set_player_property(h, "volume", static_cast<gdouble>(volume));
}

QVN_API void qvn_set_buffer_size(PQVNHandle h, int32_t bytes) {
    set_player_property(h, "buffer-size", static_cast<gint>(bytes));
}

QVN_API void qvn_set_buffer_duration(PQVNHandle h, int64_t ns) {
    set_player_property(h, "buffer-duration", static_cast<gint64>(ns));
}

QVN_API void qvn_set_av_offset(PQVNHandle h, int64_t ns) {
    set_player_property(h, "av-offset", static_cast<gint64>(ns));
}

QVN_API void qvn_set_force_aspect_ratio(PQVNHandle h, int32_t force) {
    set_player_property(h, "force-aspect-ratio", static_cast<gboolean>(force != 0));
    // Shown at once, also on a paused picture.
    redraw_picture_soon(h);
}

QVN_API void qvn_get_flag(PQVNHandle h, uint32_t *flags) {
    GstElement *p = pipeline(h);
    if (!p || !flags)
        return;
    guint value = 0;
    g_object_get(p, "flags", &value, nullptr);
    *flags = value;
}

QVN_API void qvn_set_flag(PQVNHandle h, uint32_t flags) {
    set_player_property(h, "flags", static_cast<guint>(flags));
    // The player hides its own subtitle overlay at the text bit; the subtitles
    // are drawn by the video bin's, which is told here.
    if (auto overlay = adopt(subtitle_overlay(h)))
        g_object_set(overlay.get(), "silent", static_cast<gboolean>((flags & QVN_FLAG_TEXT) == 0), nullptr);
}

QVN_API void qvn_set_flip(PQVNHandle h, int32_t method) {
    if (h && h->pVideoFlip)
        g_object_set(h->pVideoFlip, "method", static_cast<gint>(method), nullptr);
}

QVN_API void qvn_set_color_channel(PQVNHandle h, const char *channel, int32_t value) {
    GstElement *p = pipeline(h);
    if (!p || !channel || !GST_IS_COLOR_BALANCE(p))
        return;
    GstColorBalance *balance = GST_COLOR_BALANCE(p);
    // The list and its channels belong to the player.
    for (const GList *l = gst_color_balance_list_channels(balance); l; l = l->next) {
        auto *c = GST_COLOR_BALANCE_CHANNEL(l->data);
        if (!c->label || !std::strstr(c->label, channel))
            continue;
        if (value > c->max_value)
            value = c->max_value;
        if (value < c->min_value)
            value = c->min_value;
        gst_color_balance_set_value(balance, c, value);
        return;
    }
}

QVN_API void qvn_set_window(PQVNHandle h, uintptr_t window) {
    if (GstVideoOverlay *o = overlay(h)) {
        gst_video_overlay_set_window_handle(o, static_cast<guintptr>(window));
        fit_view_window(h, static_cast<guintptr>(window));
        // A sink handling its own events takes the pointer and the wheel over the
        // picture, and the window's owner needs them (dragging, pointer, volume).
        gst_video_overlay_handle_events(o, FALSE);
    }
}

QVN_API void qvn_overlay_expose(PQVNHandle h) {
    // At the view's size now, which may have changed since the last frame.
    redraw_picture_soon(h);
}

QVN_API int32_t qvn_set_window_rect(PQVNHandle h, int32_t x, int32_t y, int32_t width,
                                    int32_t height) {
    GstVideoOverlay *o = overlay(h);
    return o && gst_video_overlay_set_render_rectangle(o, x, y, width, height) ? 1 : 0;
}

QVN_API int32_t qvn_get_media_size(PQVNHandle h, int32_t *width, int32_t *height) {
    GstElement *p = pipeline(h);
    if (!p || !width || !height)
        return 0;
    GstElement *sink_raw = nullptr;
    g_object_get(p, "video-sink", &sink_raw, nullptr);
    auto sink = adopt(sink_raw);
    if (!sink)
        return 0;
    auto pad = adopt(gst_element_get_static_pad(sink.get(), "sink"));
    if (!pad)
        return 0;
    auto caps = adopt(gst_pad_get_current_caps(pad.get()));
    GstVideoInfo info;
    if (!caps || !gst_video_info_from_caps(&info, caps.get()))
        return 0;
    // Wide enough that no pixel aspect can overflow the product.
    int64_t display = int64_t{GST_VIDEO_INFO_WIDTH(&info)} * GST_VIDEO_INFO_PAR_N(&info) /
                      GST_VIDEO_INFO_PAR_D(&info);
    *width = static_cast<int32_t>(std::min<int64_t>(display, INT32_MAX));
    *height = GST_VIDEO_INFO_HEIGHT(&info);
    return 1;
}

QVN_API void qvn_get_decoder(PQVNHandle h, const char *pattern) {
    GList *factories =
        gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_DECODER, GST_RANK_NONE);
    int32_t count = 0;
    for (const GList *l = factories; l; l = l->next) {
        const char *name = gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(l->data));
        g_print("factory: %s\n", name);
        // The name table has a fixed number of slots; further matches are dropped.
        if (h && pattern && count < QVN_NAME_ENTRIES && std::strstr(name, pattern))
            copy_name(h->stDecoderInfo.szDeCoderName[count++], name);
    }
    if (h)
        h->stDecoderInfo.nCount = count;
    gst_plugin_feature_list_free(factories);
}

QVN_API int32_t qvn_set_enable_factory(PQVNHandle /*h*/, const char *factory, int32_t enable) {
    GstRegistry *registry = gst_registry_get();
    if (!registry || !factory)
        return QVN_ERR_NO_FACTORY;
    auto feature = adopt(gst_registry_find_feature(registry, factory, GST_TYPE_ELEMENT_FACTORY));
    if (!feature)
        return QVN_ERR_NO_FACTORY;
    gst_plugin_feature_set_rank(feature.get(), enable ? GST_RANK_PRIMARY + 1 : GST_RANK_NONE);
    // Re-adding the feature makes automatic plugging read the new rank. The
    // registry swaps its own reference, so ours must live across the call.
    return gst_registry_add_feature(registry, feature.get()) ? 1 : 0;
}

} // extern "C"
