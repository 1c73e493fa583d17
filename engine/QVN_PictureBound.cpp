// The bound on the size of a picture: a file whose headers claim a giant
// picture is refused with an error, and nothing of it decoded or converted.
#include "QVN_Internal.h"
#include "QVN_Ref.h"

namespace qvn {
namespace {

// Every stage behind a decoder (the decoder's own picture, the colour
// conversion to ARGB, the upload, the texture) holds whole pictures, so a
// file claiming 16384x16384 would take gigabytes picture by picture and stall
// a stop while one is decoded. 8192x8192 covers every real video up to 8K
// (7680x4320, 8192x4320) and square panoramas; a side may not pass the
// texture size common to GL implementations.
constexpr uint64_t kMaxPicturePixels = uint64_t{8192} * 8192;
constexpr int kMaxPictureSide = 16384;

bool picture_too_large(int width, int height) {
    return width > kMaxPictureSide || height > kMaxPictureSide ||
           static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > kMaxPicturePixels;
}

GQuark refused_quark() {
    static const GQuark quark = qvn::quark("qvn-picture-refused");
    return quark;
}

bool claims_giant_picture(GstEvent *event, int &width, int &height) {
    return picture_size_of(event, width, height) && picture_too_large(width, height);
}

void post_refusal(GstPad *pad, int width, int height) {
    QVN_ERROR("refusing a %dx%d picture at %s:%s", width, height, GST_DEBUG_PAD_NAME(pad));
    auto element = adopt(gst_pad_get_parent_element(pad));
    if (!element)
        return;
    GError *error = g_error_new(GST_STREAM_ERROR, GST_STREAM_ERROR_FORMAT,
                                "The picture (%dx%d) is too large to show", width, height);
    gst_element_post_message(element.get(),
                             gst_message_new_error(GST_OBJECT(element.get()), error, nullptr));
    g_error_free(error);
}

// Keeps caps claiming a picture beyond the bound from the element behind the
// pad, and with them the stream: its data goes back as not negotiated, so
// nothing is decoded or converted, and its end never arrives. An error names
// the reason for whoever handles the engine's errors. A new stream, or caps
// within the bound, lift the refusal.
GstPadProbeReturn refuse_giant_pictures(GstPad *pad, GstPadProbeInfo *info, gpointer) {
    GObject *object = G_OBJECT(pad);
    const bool refused = g_object_get_qdata(object, refused_quark()) != nullptr;
    if (info->type & (GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST)) {
        if (!refused)
            return GST_PAD_PROBE_OK;
        gst_mini_object_unref(GST_MINI_OBJECT(GST_PAD_PROBE_INFO_DATA(info)));
        GST_PAD_PROBE_INFO_FLOW_RETURN(info) = GST_FLOW_NOT_NEGOTIATED;
        return GST_PAD_PROBE_HANDLED;
    }
    GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info);
    switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_STREAM_START:
        g_object_set_qdata(object, refused_quark(), nullptr);
        return GST_PAD_PROBE_OK;
    case GST_EVENT_CAPS: {
        int width = 0, height = 0;
        if (!claims_giant_picture(event, width, height)) {
            g_object_set_qdata(object, refused_quark(), nullptr);
            return GST_PAD_PROBE_OK;
        }
        if (!refused)
            post_refusal(pad, width, height);
        g_object_set_qdata(object, refused_quark(), GINT_TO_POINTER(1));
        return GST_PAD_PROBE_DROP;
    }
    case GST_EVENT_EOS:
    case GST_EVENT_GAP:
        return refused ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
    default:
        return GST_PAD_PROBE_OK;
    }
}

// A decoder of pictures meets the size its input claims (from the container
// or a parser) before it decodes anything: refused there, no giant picture is
// decoded at all.
void bound_decoder_input(GstBin *, GstBin *, GstElement *element, gpointer) {
    GstElementFactory *factory = gst_element_get_factory(element);
    const char *klass =
        factory ? gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS) : nullptr;
    if (klass && std::strstr(klass, "Decoder") &&
        (std::strstr(klass, "Video") || std::strstr(klass, "Image")))
        bound_picture_size(element);
}

} // namespace

bool picture_size_of(GstEvent *caps_event, int &width, int &height) {
    GstCaps *caps = nullptr;
    gst_event_parse_caps(caps_event, &caps);
    const GstStructure *s =
        caps && !gst_caps_is_empty(caps) ? gst_caps_get_structure(caps, 0) : nullptr;
    return s && gst_structure_get_int(s, "width", &width) &&
           gst_structure_get_int(s, "height", &height);
}

void bound_picture_size(GstElement *element) {
    if (auto pad = adopt(gst_element_get_static_pad(element, "sink")))
        gst_pad_add_probe(pad.get(),
                          static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM |
                                                       GST_PAD_PROBE_TYPE_BUFFER |
                                                       GST_PAD_PROBE_TYPE_BUFFER_LIST),
                          refuse_giant_pictures, nullptr, nullptr);
}

void bound_pictures_in(GstElement *bin) {
    g_signal_connect(bin, "deep-element-added", G_CALLBACK(bound_decoder_input), nullptr);
}

} // namespace qvn
