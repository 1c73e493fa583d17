// A subtitle stream that runs on past the picture and the sound ends with
// them.
//
// The player holds the end of each stream until every stream has ended. The
// subtitle renderer holds a cue that is due after the last picture until a
// picture reaches its time, which never comes once the picture has ended: the
// subtitle stream never ends, and neither does the playback. So once every
// picture and sound stream has come to its end, what is left of the subtitle
// stream is dropped and the stream ended, and the playback ends with its
// picture and sound.
//
// An ended stream is filled with gaps up to where the others have come (by
// the demuxer, and by the player while it holds the stream's end), the
// subtitle stream included, which runs cues ahead of the picture. A sound
// sink so filled waits out the subtitles' lead before it ends. A picture or
// sound stream that ended after data of its own needs no filling: its sink
// holds that data and ends with it.
#include "QVN_Internal.h"
#include "QVN_Ref.h"

namespace qvn {
namespace {

bool is_text_pad(GstPad *pad) { return g_str_has_prefix(GST_PAD_NAME(pad), "text"); }

GQuark ended_quark() { return quark("qvn-stream-ended"); }

bool ended(GstPad *pad) { return g_object_get_qdata(G_OBJECT(pad), ended_quark()) != nullptr; }

void set_ended(GstPad *pad, bool value) {
    g_object_set_qdata(G_OBJECT(pad), ended_quark(), value ? GINT_TO_POINTER(1) : nullptr);
}

// The sink's subtitle pad when it still waits for its end while every other
// stream of the sink has reached its own; null otherwise.
Ref<GstPad> text_left_open(GstElement *sink) {
    Ref<GstPad> text;
    bool others = false, others_ended = true;
    GST_OBJECT_LOCK(sink);
    for (GList *l = sink->sinkpads; l; l = l->next) {
        auto pad = GST_PAD(l->data);
        if (is_text_pad(pad)) {
            if (!text && !ended(pad))
                text.reset(GST_PAD(gst_object_ref(pad)));
        } else {
            others = true;
            others_ended = others_ended && ended(pad);
        }
    }
    GST_OBJECT_UNLOCK(sink);
    if (others && others_ended)
        return text;
    return nullptr;
}

// On the engine's loop, never on a streaming thread: the subtitle stream's
// own thread may be stuck in the renderer, and a flush is what frees it.
gboolean end_text_cb(gpointer data) {
    auto sink = adopt(static_cast<GstElement *>(g_weak_ref_get(static_cast<GWeakRef *>(data))));
    if (!sink)
        return G_SOURCE_REMOVE;
    if (auto text = text_left_open(sink.get())) {
        QVN_LOG("Ending the subtitle stream with the picture and the sound");
        gst_pad_send_event(text.get(), gst_event_new_flush_start());
        gst_pad_send_event(text.get(), gst_event_new_flush_stop(FALSE));
        gst_pad_send_event(text.get(), gst_event_new_eos());
    }
    return G_SOURCE_REMOVE;
}

void free_weak_ref(gpointer data) {
    auto ref = static_cast<GWeakRef *>(data);
    g_weak_ref_clear(ref);
    delete ref;
}

struct Watch {
    GstElement *sink; // the player's sink bin, which outlives its pads
    Ref<GMainContext> context;
};

GstPadProbeReturn stream_event_cb(GstPad *pad, GstPadProbeInfo *info, gpointer data) {
    GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info);
    switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_FLUSH_STOP:
    case GST_EVENT_STREAM_START:
        set_ended(pad, false);
        break;
    case GST_EVENT_EOS: {
        set_ended(pad, true);
        auto watch = static_cast<const Watch *>(data);
        if (is_text_pad(pad))
            break;
        if (text_left_open(watch->sink)) {
            // Weakly: a source left in a loop that has ended must not keep
            // the player's parts alive.
            auto ref = new GWeakRef;
            g_weak_ref_init(ref, watch->sink);
            auto idle = adopt(g_idle_source_new());
            g_source_set_callback(idle.get(), end_text_cb, ref, free_weak_ref);
            g_source_attach(idle.get(), watch->context.get());
        }
        break;
    }
    default:
        break;
    }
    return GST_PAD_PROBE_OK;
}

void sink_pad_added_cb(GstElement *, GstPad *pad, gpointer data) {
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SINK)
        return;
    gst_pad_add_probe(pad,
                      static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM |
                                                   GST_PAD_PROBE_TYPE_EVENT_FLUSH),
                      stream_event_cb, data, nullptr);
}

GQuark fed_quark() { return quark("qvn-stream-fed"); }

// Whether a stream of the sink whose pad is named with `kind` has come to its
// end.
bool kind_ended(GstElement *sink, const char *kind) {
    bool result = false;
    GST_OBJECT_LOCK(sink);
    for (GList *l = sink->sinkpads; l; l = l->next)
        result = result || (g_str_has_prefix(GST_PAD_NAME(l->data), kind) && ended(GST_PAD(l->data)));
    GST_OBJECT_UNLOCK(sink);
    return result;
}

// Between the player's picture or sound queue and its sink: once data has
// come this way and the stream has ended, a gap is filling and goes no
// further.
GstPadProbeReturn filling_cb(GstPad *pad, GstPadProbeInfo *info, gpointer data) {
    if (GST_PAD_PROBE_INFO_TYPE(info) & (GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST)) {
        g_object_set_qdata(G_OBJECT(pad), fed_quark(), GINT_TO_POINTER(1));
        return GST_PAD_PROBE_OK;
    }
    switch (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info))) {
    case GST_EVENT_FLUSH_STOP:
    case GST_EVENT_STREAM_START:
        g_object_set_qdata(G_OBJECT(pad), fed_quark(), nullptr);
        break;
    case GST_EVENT_GAP: {
        auto parent = adopt(gst_pad_get_parent_element(pad));
        const char *kind = parent && GST_OBJECT_NAME(parent.get())[0] == 'a' ? "audio" : "video";
        if (g_object_get_qdata(G_OBJECT(pad), fed_quark()) &&
            kind_ended(static_cast<GstElement *>(data), kind))
            return GST_PAD_PROBE_DROP;
        break;
    }
    default:
        break;
    }
    return GST_PAD_PROBE_OK;
}

// The player's queues in front of its picture and sound sinks.
void element_added_cb(GstBin *, GstBin *, GstElement *element, gpointer data) {
    const char *name = GST_OBJECT_NAME(element);
    if (!g_str_equal(name, "aqueue") && !g_str_equal(name, "vqueue"))
        return;
    if (auto src = adopt(gst_element_get_static_pad(element, "src")))
        gst_pad_add_probe(src.get(),
                          static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_DATA_DOWNSTREAM |
                                                       GST_PAD_PROBE_TYPE_EVENT_FLUSH),
                          filling_cb, data, nullptr);
}

} // namespace

void end_text_with_picture(GstElement *player, GMainContext *context) {
    auto sink = adopt(gst_bin_get_by_name(GST_BIN(player), "playsink"));
    if (!sink)
        return;
    // The sink bin owns the queues, so outlives their probes.
    g_signal_connect(sink.get(), "deep-element-added", G_CALLBACK(element_added_cb), sink.get());
    auto watch = new Watch{sink.get(), adopt(g_main_context_ref(context))};
    g_signal_connect_data(
        sink.get(), "pad-added", G_CALLBACK(sink_pad_added_cb), watch,
        [](gpointer data, GClosure *) { delete static_cast<Watch *>(data); },
        GConnectFlags(0));
}

} // namespace qvn
