// The worker threads of the software video decoders: for playback as many as
// the picture needs and the process has processors for, for a look at the
// media one; and, for playback, where they decode their pictures.
#include "QVN_Internal.h"
#include "QVN_Ref.h"

#include <sched.h>

#include <algorithm>

namespace qvn {
namespace {

// Each frame thread holds a picture of its own and adds a frame of delay, so
// the count follows the picture's area, within the processors the process may
// run on, the decoders' own bounds and a budget for the pictures held.
constexpr int kMinThreads = 2;
constexpr int kMaxThreads = 16;
constexpr int64_t kThreadsPer1080p = 3;
constexpr int64_t kThreadPicturesBudget = int64_t{256} << 20;

int usable_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return kMaxThreads;
    return std::max(1, CPU_COUNT(&set));
}

int threads_for(int width, int height) {
    const int64_t area = static_cast<int64_t>(width) * height;
    // A decoded picture is 12 bits a pixel.
    const int64_t within_budget = kThreadPicturesBudget / std::max<int64_t>(1, area * 3 / 2);
    const int64_t wanted =
        std::clamp<int64_t>(std::min(area * kThreadsPer1080p / (1920 * 1080), within_budget),
                            kMinThreads, kMaxThreads);
    return std::min(static_cast<int>(wanted), usable_processors());
}

GQuark fitted_quark() {
    static const GQuark quark = qvn::quark("qvn-decoder-threads-fitted");
    return quark;
}

// The decoder reads its thread count when it opens for new caps: set it just
// before, from the picture's size. A count the decoder was given otherwise
// stays.
GstPadProbeReturn fit_to_picture(GstPad *pad, GstPadProbeInfo *info, gpointer) {
    GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) != GST_EVENT_CAPS)
        return GST_PAD_PROBE_OK;
    int width = 0, height = 0;
    if (!picture_size_of(event, width, height) || width <= 0 || height <= 0)
        return GST_PAD_PROBE_OK;
    if (auto decoder = adopt(gst_pad_get_parent_element(pad)))
        g_object_set(decoder.get(), "max-threads", threads_for(width, height), nullptr);
    return GST_PAD_PROBE_OK;
}

// A decoder that decodes straight into the pictures it hands on keeps each
// picture that later ones refer back to mapped while it travels on; the
// decoder's base then cannot stamp that picture in place and copies it into
// newly allocated memory, every reference picture of a stream, each copy
// paying to fault fresh pages in. Decoding into pictures of its own that it
// reuses, the decoder instead copies each finished picture once into the
// chain's pooled pictures.
void decode_into_own_pictures(GstElement *decoder) {
    GParamSpec *spec = g_object_class_find_property(G_OBJECT_GET_CLASS(decoder), "direct-rendering");
    if (spec && spec->value_type == G_TYPE_BOOLEAN)
        g_object_set(decoder, "direct-rendering", FALSE, nullptr);
}

// `data`: a fixed thread count, or 0 for the count fitted to each picture
// (and the decoder set up for playback).
void fit_decoder_threads(GstBin *, GstBin *, GstElement *element, gpointer data) {
    GstElementFactory *factory = gst_element_get_factory(element);
    const char *klass =
        factory ? gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS) : nullptr;
    if (!klass || !std::strstr(klass, "Decoder") || !std::strstr(klass, "Video"))
        return;
    GParamSpec *spec = g_object_class_find_property(G_OBJECT_GET_CLASS(element), "max-threads");
    if (!spec || spec->value_type != G_TYPE_INT ||
        g_object_get_qdata(G_OBJECT(element), fitted_quark()))
        return;
    gint threads = -1;
    g_object_get(element, "max-threads", &threads, nullptr);
    // 0 is the decoder's automatic choice; a count set on purpose stays.
    if (threads != 0)
        return;
    g_object_set_qdata(G_OBJECT(element), fitted_quark(), GINT_TO_POINTER(1));
    if (const int fixed = GPOINTER_TO_INT(data); fixed > 0) {
        g_object_set(element, "max-threads", fixed, nullptr);
        return;
    }
    decode_into_own_pictures(element);
    if (auto pad = adopt(gst_element_get_static_pad(element, "sink")))
        gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, fit_to_picture,
                          nullptr, nullptr);
}

} // namespace

void fit_decoder_threads_in(GstElement *bin) {
    g_signal_connect(bin, "deep-element-added", G_CALLBACK(fit_decoder_threads), nullptr);
}

// A discovery needs the first picture only, and each further frame thread
// decodes a picture of its own before that one comes out.
void one_decoder_thread_in(GstElement *bin) {
    g_signal_connect(bin, "deep-element-added", G_CALLBACK(fit_decoder_threads),
                     GINT_TO_POINTER(1));
}

} // namespace qvn
