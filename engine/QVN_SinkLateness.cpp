// How late a picture may reach the video sink and still be shown.
//
// The thread that converts and draws each picture shares the processor with
// the decoder's threads, the GL renderer's and the rest of the machine; on a
// busy machine it loses it now and then for about a frame's time, and the
// pictures behind come late by that much, the queue in front of it still
// full. The GL sink would drop any picture more than 5 ms late and report
// the lateness upstream, where the decoder then skips the pictures whose time
// falls within twice the lateness: one short stall costs several pictures,
// and a few a second keep the decoder skipping every other one. A picture
// up to a frame late is shown instead, and only lateness beyond that reaches
// the decoder: a machine that really cannot keep up still has the decoder
// skip pictures to catch up.
#include "QVN_Internal.h"
#include "QVN_Ref.h"

namespace qvn {
namespace {

constexpr GstClockTimeDiff kShownLate = 40 * GST_MSECOND;

GstPadProbeReturn keep_short_lateness(GstPad *, GstPadProbeInfo *info, gpointer) {
    GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) != GST_EVENT_QOS)
        return GST_PAD_PROBE_OK;
    GstQOSType type;
    gdouble proportion = 0;
    GstClockTimeDiff diff = 0;
    GstClockTime timestamp = GST_CLOCK_TIME_NONE;
    gst_event_parse_qos(event, &type, &proportion, &diff, &timestamp);
    return diff > 0 && diff <= kShownLate ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
}

} // namespace

void show_late_pictures(GstElement *sink) {
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(sink), "max-lateness"))
        g_object_set(sink, "max-lateness", gint64{kShownLate}, nullptr);
    if (auto pad = adopt(gst_element_get_static_pad(sink, "sink")))
        gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, keep_short_lateness,
                          nullptr, nullptr);
}

} // namespace qvn
