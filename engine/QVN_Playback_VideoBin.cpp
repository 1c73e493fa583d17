// The video bin handed to the player, with the probes that keep its sink's
// negotiation steady.
#include "QVN_Internal.h"
#include "QVN_Ref.h"

namespace qvn {
namespace {

// The GL sink works out its caps answer from the upload method it used last,
// and while another thread negotiates that method steps through its GL-memory
// candidate first. A caps query landing in that moment is answered with
// GL-memory caps only: the ARGB chain in front of the sink then resolves to
// nothing and the start fails with not-negotiated (mostly when the sink draws
// into a window handed over by the caller). So the sink's caps queries are
// answered here, the same answer every time, without the race. The caps
// actually used are still checked by the sink itself.
//
// The answer is the sink's own template at RGBA, the order its GL stage
// draws: the converter in front of it reorders the bytes more cheaply than a
// drawing pass of the sink's own would.
GstCaps *sink_caps_answer(GstElement *sink) {
    GstPadTemplate *templ = gst_element_class_get_pad_template(GST_ELEMENT_GET_CLASS(sink), "sink");
    GstCaps *caps = templ ? gst_pad_template_get_caps(templ) : gst_caps_new_any();
    caps = gst_caps_make_writable(caps);
    for (guint i = 0; i < gst_caps_get_size(caps); ++i)
        gst_structure_set(gst_caps_get_structure(caps, i), "format", G_TYPE_STRING, "RGBA", nullptr);
    return gst_caps_simplify(caps);
}

GstPadProbeReturn answer_sink_caps(GstPad *, GstPadProbeInfo *info, gpointer data) {
    GstQuery *query = GST_PAD_PROBE_INFO_QUERY(info);
    if (GST_QUERY_TYPE(query) != GST_QUERY_CAPS)
        return GST_PAD_PROBE_OK;
    auto *caps = static_cast<GstCaps *>(data);
    GstCaps *filter = nullptr;
    gst_query_parse_caps(query, &filter);
    auto answer = adopt(filter ? gst_caps_intersect_full(filter, caps, GST_CAPS_INTERSECT_FIRST)
                               : gst_caps_ref(caps));
    gst_query_set_caps_result(query, answer.get());
    return GST_PAD_PROBE_HANDLED;
}

void steady_sink_caps(GstElement *sink) {
    if (auto pad = adopt(gst_element_get_static_pad(sink, "sink")))
        gst_pad_add_probe(pad.get(),
                          static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM |
                                                       GST_PAD_PROBE_TYPE_PUSH),
                          answer_sink_caps, sink_caps_answer(sink),
                          reinterpret_cast<GDestroyNotify>(gst_caps_unref));
}

// The sink asks everything upstream to negotiate again whenever its window
// changes size after the first picture, so it can offer text at the new
// size. Only the text overlay behind the conversion to ARGB needs that: in
// front of it the picture is fixed at ARGB and at the decoder's size whatever
// the window does. Passed on, the request would have the decoder build a new
// set of pictures while the old set is still held as reference pictures, and
// the conversion ask the sink for a new set of GL pictures, each made on the
// sink's GL thread, which just after the first picture is still busy with its
// first drawing: the pictures behind would come late and be dropped. The
// request marks a pad as it arrives there, so it is stopped where the element
// behind the conversion sends it, before it reaches the conversion at all.
GstPadProbeReturn stop_sink_reconfigure(GstPad *, GstPadProbeInfo *info, gpointer) {
    return GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_RECONFIGURE
               ? GST_PAD_PROBE_DROP
               : GST_PAD_PROBE_OK;
}

void stop_sink_reconfigure_behind(GstPad *, GstPad *peer, gpointer) {
    gst_pad_add_probe(peer, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, stop_sink_reconfigure, nullptr,
                      nullptr);
}

// The pictures the conversion writes into are the sink's GL pictures, each
// made on the sink's GL thread. The sink's pool starts with fewer than a
// playback keeps in use (the picture shown, the one drawn next, the one being
// converted), and would grow by the picture after the first, just as the
// clock starts and while the GL thread is still busy with the first drawing:
// on a software renderer the pictures behind it come late and are dropped.
// Made up front, the pool's pictures are all there before the first picture
// is shown, and it holds no more than it would grow to. Giant pictures, which
// a playback cannot show in time anyway, keep the sink's own count.
constexpr guint kSinkPictures = 3;
constexpr guint64 kSinkPicturesBudget = guint64{128} << 20;

GstPadProbeReturn make_sink_pictures_up_front(GstPad *, GstPadProbeInfo *info, gpointer) {
    GstQuery *query = GST_PAD_PROBE_INFO_QUERY(info);
    if (GST_QUERY_TYPE(query) != GST_QUERY_ALLOCATION || gst_query_get_n_allocation_pools(query) == 0)
        return GST_PAD_PROBE_OK;
    GstBufferPool *pool_raw = nullptr;
    guint size = 0, min = 0, max = 0;
    gst_query_parse_nth_allocation_pool(query, 0, &pool_raw, &size, &min, &max);
    auto pool = adopt(pool_raw);
    if (min < kSinkPictures && (max == 0 || max >= kSinkPictures) &&
        guint64{size} * kSinkPictures <= kSinkPicturesBudget)
        gst_query_set_nth_allocation_pool(query, 0, pool.get(), size, kSinkPictures, max);
    return GST_PAD_PROBE_OK;
}

void keep_decoder_side_on_sink_changes(GstElement *convert) {
    if (auto pad = adopt(gst_element_get_static_pad(convert, "src"))) {
        g_signal_connect(pad.get(), "linked", G_CALLBACK(stop_sink_reconfigure_behind), nullptr);
        gst_pad_add_probe(pad.get(),
                          static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM |
                                                       GST_PAD_PROBE_TYPE_PULL),
                          make_sink_pictures_up_front, nullptr, nullptr);
    }
}

} // namespace

// Clears the fields that point into the video chain once it is gone.
void forget_video_chain(PQVNHandle h) {
    h->pVideoScale = h->pVideoFlip = h->pFilter = nullptr;
    h->pVideoConv = h->pTextSink = h->pVideoSink = nullptr;
}

// Builds the video bin: videoscale → videoconvert → videoflip → capsfilter(ARGB,
// at the view's size where that is smaller: QVN_ViewFit) → videoconvert
// → the subtitles' overlay → capsfilter → textoverlay → glimagesink, fed through
// a ghost pad "sink"; both overlays draw behind the flip. Returns null (and
// clears the handle's element fields) when any piece is missing or fails to link,
// so the player falls back to its own video output and nothing points at freed
// elements.
GstElement *build_video_bin(PQVNHandle h, GstElement *subtitles, GstElement *blend) {
    GstElement *elems[] = {GST_ELEMENT(h->pVideoScale), gst_element_factory_make("videoconvert", "view_convert"),
                           GST_ELEMENT(h->pVideoFlip),
                           GST_ELEMENT(h->pFilter),     GST_ELEMENT(h->pVideoConv),
                           subtitles,                   blend,
                           GST_ELEMENT(h->pTextSink),   GST_ELEMENT(h->pVideoSink)};
    bool complete = true;
    for (GstElement *e : elems)
        complete = complete && e;
    if (!complete) {
        for (GstElement *e : elems)
            if (e)
                drop_floating(e);
        forget_video_chain(h);
        QVN_ERROR("video bin not built: an element is missing");
        return nullptr;
    }

    // A flip made at its identity method still copies every frame; switching
    // the method once makes it pass buffers through untouched until a real
    // rotation is asked for.
    g_object_set(h->pVideoFlip, "method", 1, nullptr);
    g_object_set(h->pVideoFlip, "method", 0, nullptr);
    steady_sink_caps(GST_ELEMENT(h->pVideoSink));
    keep_decoder_side_on_sink_changes(GST_ELEMENT(h->pVideoConv));
    bound_picture_size(elems[0]);

    GstElement *bin = gst_bin_new("video");
    for (GstElement *e : elems)
        gst_bin_add(GST_BIN(bin), e);
    bool linked = true;
    for (size_t i = 0; i + 1 < G_N_ELEMENTS(elems); ++i) {
        if (!gst_element_link(elems[i], elems[i + 1])) {
            QVN_ERROR("cannot link '%s' to '%s'", GST_ELEMENT_NAME(elems[i]),
                      GST_ELEMENT_NAME(elems[i + 1]));
            linked = false;
        }
    }
    if (auto caps = adopt(gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "ARGB",
                                              nullptr)))
        g_object_set(h->pFilter, "caps", caps.get(), nullptr);
    fit_pictures_to_view(h);
    show_late_pictures(GST_ELEMENT(h->pVideoSink));
    auto pad = adopt(gst_element_get_static_pad(elems[0], "sink"));
    GstPad *ghost = gst_ghost_pad_new("sink", pad.get());
    gst_pad_set_active(ghost, TRUE);
    gst_element_add_pad(bin, ghost);
    if (!linked) {
        drop_floating(bin);
        forget_video_chain(h);
        return nullptr;
    }
    return bin;
}

} // namespace qvn
