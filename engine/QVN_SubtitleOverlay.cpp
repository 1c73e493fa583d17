// The subtitles' overlay in the video bin and the text sink that feeds it.
//
// The player draws subtitles with an overlay of its own in front of the video
// sink it is given, so a picture turned or mirrored by the flip in that bin
// turned its subtitles with it. Here they are drawn behind the flip, as the
// on-screen text is: upright and inside the turned picture. The player hands
// its subtitle stream to the text sink it is given; that sink's pad leads
// straight into this overlay's text pad.
#include "QVN_Internal.h"
#include "QVN_Ref.h"

namespace qvn {

namespace {

constexpr const char *kOverlayName = "subtitle_overlay";

// The overlay takes up the subtitle stream's start, caps, segments, gaps and
// end itself, and passes every other event in order on into the picture's
// path, where it waits for the picture's stream: behind a picture held in
// preroll, for as long as the player is paused. The subtitle stream then
// stands still, and a seek flushing it first waits for it: the player hangs.
// Such events mean nothing to the overlay and stay on this side.
GstPadProbeReturn keep_text_events_cb(GstPad *, GstPadProbeInfo *info, gpointer) {
    GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info);
    if (!GST_EVENT_IS_SERIALIZED(event))
        return GST_PAD_PROBE_OK;
    switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_STREAM_START:
    case GST_EVENT_CAPS:
    case GST_EVENT_SEGMENT:
    case GST_EVENT_GAP:
    case GST_EVENT_EOS:
    case GST_EVENT_FLUSH_STOP:
        return GST_PAD_PROBE_OK;
    default:
        return GST_PAD_PROBE_DROP;
    }
}

} // namespace

GstElement *make_subtitle_overlay() {
    GstElement *overlay = gst_element_factory_make("textoverlay", kOverlayName);
    if (!overlay)
        return nullptr;
    // White text at the bottom centre, readable over any picture: a dark
    // outline and shadow around the glyphs and a dark band behind the line.
    g_object_set(overlay, "halignment", 1 /* centre */, "valignment", 0 /* baseline */,
                 "color", 0xFFFFFFFFu, "outline-color", 0xFF000000u, "draw-outline", TRUE,
                 "draw-shadow", TRUE, "shaded-background", TRUE, "shading-value", 170u,
                 // The picture never waits for a cue: between cues there is none.
                 "wait-text", FALSE, nullptr);
    return overlay;
}

GstElement *make_subtitle_blend() {
    GstElement *filter = gst_element_factory_make("capsfilter", "subtitle_blend");
    if (!filter)
        return nullptr;
    // Handed on beside the picture for the video sink to draw, the text keeps
    // only its thin outline: the overlay darkens the band behind it only when
    // it draws the text into the picture itself, which it does when what
    // follows takes plain pictures.
    if (GstCaps *caps = gst_caps_new_empty_simple("video/x-raw")) {
        g_object_set(filter, "caps", caps, nullptr);
        gst_caps_unref(caps);
    }
    return filter;
}

GstElement *make_subtitle_sink(GstElement *overlay) {
    auto text_pad = adopt(overlay ? gst_element_get_static_pad(overlay, "text_sink") : nullptr);
    GstElement *split = gst_element_factory_make("tee", "subtitle_split");
    GstElement *end = gst_element_factory_make("fakesink", "subtitle_end");
    if (!text_pad || !split || !end) {
        for (GstElement *e : {split, end})
            if (e)
                gst_object_unref(gst_object_ref_sink(e));
        return nullptr;
    }
    // The player takes a text sink as given only when a sink in it has an
    // "async" property, which it then switches off; without one it draws the
    // subtitles itself. The stream goes on to this sink beside the overlay,
    // which so also sees its end.
    g_object_set(end, "sync", FALSE, nullptr);
    GstElement *bin = gst_bin_new("subtitle_sink");
    gst_bin_add_many(GST_BIN(bin), split, end, nullptr);
    gst_element_link(split, end);
    // The overlay is in the video bin, not in this one.
    if (GstPad *to_overlay = gst_element_request_pad_simple(split, "src_%u")) {
        gst_pad_link_full(to_overlay, text_pad.get(), GST_PAD_LINK_CHECK_NOTHING);
        gst_pad_add_probe(to_overlay, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, keep_text_events_cb,
                          nullptr, nullptr);
        gst_object_unref(to_overlay);
    }
    auto split_in = adopt(gst_element_get_static_pad(split, "sink"));
    GstPad *ghost = gst_ghost_pad_new("sink", split_in.get());
    gst_pad_set_active(ghost, TRUE);
    gst_element_add_pad(bin, ghost);
    return bin;
}

GstElement *subtitle_overlay(PQVNHandle h) {
    if (!pipeline(h) || !h->pTextSink)
        return nullptr;
    GstObject *bin = GST_OBJECT_PARENT(GST_ELEMENT(h->pTextSink));
    return bin && GST_IS_BIN(bin) ? gst_bin_get_by_name(GST_BIN(bin), kOverlayName) : nullptr;
}

} // namespace qvn
