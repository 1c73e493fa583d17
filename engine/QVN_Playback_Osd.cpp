// On-screen text, drawn by the text overlay of the video bin.
#include "QVN_Internal.h"

using namespace qvn;

namespace {

// The overlay sits behind the flip, so the text is never turned with the picture.
GstElement *osd(PQVNHandle h) {
    return pipeline(h) ? GST_ELEMENT(h->pTextSink) : nullptr;
}

} // namespace

extern "C" {

QVN_API void qvn_set_osd_init(PQVNHandle h, uint32_t color, int32_t halign, int32_t valign,
                              uint32_t outline_color, int32_t draw_outline,
                              int32_t draw_shadow) {
    if (GstElement *o = osd(h))
        g_object_set(o, "color", static_cast<guint>(color), "halignment",
                     static_cast<gint>(halign), "valignment", static_cast<gint>(valign),
                     "outline-color", static_cast<guint>(outline_color), "draw-outline",
                     static_cast<gboolean>(draw_outline != 0), "draw-shadow",
                     static_cast<gboolean>(draw_shadow != 0), nullptr);
}

QVN_API void qvn_set_osd_font(PQVNHandle h, const char *font) {
    GstElement *o = osd(h);
    if (o && font)
        g_object_set(o, "font-desc", font, nullptr);
}

QVN_API void qvn_set_osd_color(PQVNHandle h, uint32_t color) {
    if (GstElement *o = osd(h))
        g_object_set(o, "color", static_cast<guint>(color), nullptr);
}

QVN_API void qvn_set_osd_alignment(PQVNHandle h, int32_t halign, int32_t valign) {
    if (GstElement *o = osd(h))
        g_object_set(o, "halignment", static_cast<gint>(halign), "valignment",
                     static_cast<gint>(valign), nullptr);
}

QVN_API void qvn_set_osd_outline(PQVNHandle h, uint32_t outline_color, int32_t draw_outline) {
    if (GstElement *o = osd(h))
        g_object_set(o, "outline-color", static_cast<guint>(outline_color), "draw-outline",
                     static_cast<gboolean>(draw_outline != 0), nullptr);
}

QVN_API void qvn_set_osd_shadow(PQVNHandle h, int32_t draw_shadow) {
    if (GstElement *o = osd(h))
        g_object_set(o, "draw-shadow", static_cast<gboolean>(draw_shadow != 0), nullptr);
}

QVN_API void qvn_set_osd(PQVNHandle h, const char *text) {
    GstElement *o = osd(h);
    if (!o)
        return;
    // A null text clears the message like an empty one.
    const char *next = text ? text : "";
    gchar *shown_raw = nullptr;
    g_object_get(o, "text", &shown_raw, nullptr);
    auto shown = adopt(shown_raw);
    const bool changed = std::strcmp(shown ? shown.get() : "", next) != 0;
    g_object_set(o, "text", next, nullptr);
    // The overlay draws into pictures as they pass it, and a paused player
    // passes none: send the paused picture through again so a message comes
    // and goes on it too.
    if (changed)
        resend_from_position(h, false);
}

} // extern "C"
