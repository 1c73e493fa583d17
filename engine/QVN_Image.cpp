// Still pictures taken out of a media file in a decoding pipeline of their
// own, apart from playback: saved as an image file or encoded into memory.
#include "ColorConvert.h"
#include "QVN_Internal.h"
#include "QVN_Ref.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gst/app/gstappsink.h>

#include <algorithm>
#include <functional>

extern "C" {
QVN_API void *pVideobin = nullptr;
}

using namespace qvn;

namespace {

// However the file behaves, the wait for its first picture ends: a file
// without a video stream, or one that stops decoding, would otherwise leave
// the wait unanswered for ever.
constexpr GstClockTime kPrerollBound = 10 * GST_SECOND;
constexpr GstClockTime kPrerollSlice = 100 * GST_MSECOND;

// Links the decoder's first video pad to the bin being built; every later
// pad, video or not, stays unlinked.
void cb_newpad_add(GstElement * /*decoder*/, GstPad *pad, gpointer /*data*/) {
    auto bin = static_cast<GstElement *>(pVideobin);
    if (!bin)
        return;
    auto sink = adopt(gst_element_get_static_pad(bin, "sink"));
    if (!sink || gst_pad_is_linked(sink.get()))
        return;
    auto caps = adopt(gst_pad_query_caps(pad, nullptr));
    if (!caps || gst_caps_is_empty(caps.get()))
        return;
    const char *name = gst_structure_get_name(gst_caps_get_structure(caps.get(), 0));
    if (name && std::strstr(name, "video"))
        gst_pad_link(pad, sink.get());
}

// Every pad is out and none carries pictures: nothing will ever preroll, so
// say so on the bus. The unlinked pads' refusal alone is not enough: the
// decoder's queue may take the whole of a short file and its end before the
// first refusal gets back to the demuxer, which then never reports one.
void cb_no_more_pads(GstElement *decoder, gpointer /*data*/) {
    auto bin = static_cast<GstElement *>(pVideobin);
    auto sink = bin ? adopt(gst_element_get_static_pad(bin, "sink")) : nullptr;
    if (sink && gst_pad_is_linked(sink.get()))
        return;
    GError *error = g_error_new_literal(GST_STREAM_ERROR, GST_STREAM_ERROR_WRONG_TYPE,
                                        "The file has no video stream");
    gst_element_post_message(decoder, gst_message_new_error(GST_OBJECT(decoder), error, nullptr));
    g_error_free(error);
}

GstElement *make_element(const char *factory, const char *name) {
    GstElement *e = gst_element_factory_make(factory, name);
    if (!e)
        QVN_ERROR("missing element factory '%s' (element '%s')", factory, name);
    return e;
}

// One call's pipeline. However the call ends, the pipeline is brought to NULL
// and released, and the global stops pointing at its bin.
struct SnapshotPipeline {
    Ref<GstElement> pipeline;
    GstElement *bin = nullptr;  // owned by the pipeline
    GstElement *sink = nullptr; // owned by the bin
    SnapshotPipeline() = default;
    SnapshotPipeline(const SnapshotPipeline &) = delete;
    SnapshotPipeline &operator=(const SnapshotPipeline &) = delete;
    ~SnapshotPipeline() {
        if (pipeline)
            gst_element_set_state(pipeline.get(), GST_STATE_NULL);
        if (bin && pVideobin == bin)
            pVideobin = nullptr;
    }
};

// filesrc "source" → decodebin "decode" ⇢ bin "videobin" (videoconvert
// "vconvert" → videoscale "vscale" → appsink "sink" at the snapshot caps).
bool build(SnapshotPipeline &sp, const TQVNImage &req) {
    GstElement *pipeline = gst_pipeline_new("pipeline");
    if (!pipeline)
        return false;
    sp.pipeline = adopt(GST_ELEMENT(gst_object_ref_sink(pipeline)));
    GstElement *source = make_element("filesrc", "source");
    GstElement *decode = make_element("decodebin", "decode");
    GstElement *bin = gst_bin_new("videobin");
    GstElement *convert = make_element("videoconvert", "vconvert");
    GstElement *scale = make_element("videoscale", "vscale");
    GstElement *sink = make_element("appsink", "sink");
    GstElement *all[] = {source, decode, bin, convert, scale, sink};
    if (!source || !decode || !convert || !scale || !sink) {
        for (GstElement *e : all)
            if (e)
                gst_object_unref(gst_object_ref_sink(e));
        return false;
    }
    g_object_set(source, "location", req.szLocation, nullptr);
    pin_file_source(source);
    g_signal_connect(decode, "pad-added", G_CALLBACK(cb_newpad_add), nullptr);
    g_signal_connect(decode, "no-more-pads", G_CALLBACK(cb_no_more_pads), nullptr);
    gst_bin_add_many(GST_BIN(pipeline), source, decode, nullptr);
    gst_element_link(source, decode);

    pVideobin = bin;
    sp.bin = bin;
    sp.sink = sink;
    gst_bin_add_many(GST_BIN(bin), convert, scale, sink, nullptr);
    auto caps = adopt(gst_caps_new_simple(
        "video/x-raw", "format", G_TYPE_STRING, "RGB", "pixel-aspect-ratio", GST_TYPE_FRACTION,
        req.nParNum, req.nParDenom, "width", G_TYPE_INT, req.nWidth, "height", G_TYPE_INT,
        req.nHeight, nullptr));
    g_object_set(sink, "caps", caps.get(), nullptr);
    gst_element_link_many(convert, scale, sink, nullptr);
    auto target = adopt(gst_element_get_static_pad(convert, "sink"));
    GstPad *ghost = gst_ghost_pad_new("sink", target.get());
    gst_pad_set_active(ghost, TRUE);
    gst_element_add_pad(bin, ghost);
    gst_bin_add(GST_BIN(pipeline), bin);
    return true;
}

bool has_error(GstElement *pipeline) {
    auto bus = adopt(gst_element_get_bus(pipeline));
    // Nothing else reads this bus, so the other messages can go.
    return adopt(gst_bus_pop_filtered(bus.get(), GST_MESSAGE_ERROR)) != nullptr;
}

// Waits for the picture the sink prerolled with, up to `bound`. A file that
// reports an error or reaches its end without a picture gives up early.
Ref<GstSample> wait_preroll(GstElement *pipeline, GstElement *sink, GstClockTime bound) {
    auto appsink = GST_APP_SINK(sink);
    const gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(bound / GST_USECOND);
    do {
        if (auto sample = adopt(gst_app_sink_try_pull_preroll(appsink, kPrerollSlice)))
            return sample;
        if (gst_app_sink_is_eos(appsink) || has_error(pipeline))
            break;
    } while (g_get_monotonic_time() < deadline);
    return nullptr;
}

// Waits up to `wait` (without a limit when it is no valid time) for the pause
// to complete. An error on the bus fails it at once: a stream that fails
// before the pipeline counts its pause as pending leaves the state change
// pending for ever, and a wait without a limit would never return.
GstStateChangeReturn wait_paused(GstElement *pipeline, GstClockTime wait) {
    const bool limited = GST_CLOCK_TIME_IS_VALID(wait);
    const gint64 deadline =
        limited ? g_get_monotonic_time() + static_cast<gint64>(wait / GST_USECOND) : 0;
    for (;;) {
        GstClockTime slice = kPrerollSlice;
        if (limited) {
            const gint64 left = std::max<gint64>(deadline - g_get_monotonic_time(), 0);
            slice = std::min<GstClockTime>(slice, static_cast<GstClockTime>(left) * GST_USECOND);
        }
        const GstStateChangeReturn ret = gst_element_get_state(pipeline, nullptr, nullptr, slice);
        if (ret != GST_STATE_CHANGE_ASYNC)
            return ret;
        if (has_error(pipeline))
            return GST_STATE_CHANGE_FAILURE;
        if (limited && g_get_monotonic_time() >= deadline)
            return ret;
    }
}

using SaveImage = std::function<bool(GdkPixbuf *)>;

// Decodes the picture at `position` at the request's size and hands the image
// to `save`; true when the save succeeded. Everything the call made is
// released before it returns.
bool qvn_image_capture(PQVNImage req, int64_t position, const SaveImage &save) {
    if (!req || !req->szLocation || !req->szType || req->nWidth <= 0 || req->nHeight <= 0 ||
        req->nParNum <= 0 || req->nParDenom <= 0)
        return false;
    gst_init(nullptr, nullptr);
    SnapshotPipeline sp;
    if (!build(sp, *req))
        return false;
    GstElement *pipeline = sp.pipeline.get();

    switch (gst_element_set_state(pipeline, GST_STATE_PAUSED)) {
    case GST_STATE_CHANGE_FAILURE:
        g_print("failed to play the file\n");
        return false;
    case GST_STATE_CHANGE_NO_PREROLL:
        g_print("live sources not supported yet\n");
        return false;
    default:
        break;
    }
    // The position doubles as the time allowed for the pause to complete.
    const auto position_wait = static_cast<GstClockTime>(position);
    if (wait_paused(pipeline, position_wait) == GST_STATE_CHANGE_FAILURE) {
        g_print("failed to play the file\n");
        return false;
    }
    // A negative position takes the picture the file starts with: there is no
    // such time to seek to, and the framework refuses the seek with a critical.
    if (position >= 0)
        gst_element_seek_simple(
            pipeline, GST_FORMAT_TIME,
            static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT), position);

    GstClockTime bound = kPrerollBound;
    if (position > 0)
        bound = std::max(bound, position_wait);
    auto sample = wait_preroll(pipeline, sp.sink, bound);
    if (!sample) {
        g_print("could not make snapshot\n");
        return false;
    }
    GstCaps *caps = gst_sample_get_caps(sample.get());
    if (!caps) {
        g_print("could not get snapshot format\n");
        return false;
    }
    int width = 0, height = 0;
    if (!frame_size(caps, width, height)) {
        g_print("could not get snapshot dimension\n");
        return false;
    }
    GstBuffer *buffer = gst_sample_get_buffer(sample.get());
    BufferMap map(buffer);
    FrameRows rows;
    if (!map.ok || !frame_rows(buffer, map.info, width, height, 3, rows))
        return false;
    auto image = image_over(rows, width, height, false);
    return image && save(GDK_PIXBUF(image.get()));
}

} // namespace

extern "C" {

QVN_API PQVNImage qvn_image_init(void) {
    return static_cast<PQVNImage>(g_malloc0_n(1, sizeof(TQVNImage)));
}

QVN_API int32_t qvn_image_snapshot(PQVNImage image, int64_t position) {
    if (!image || !image->szFileName)
        return 0;
    return qvn_image_capture(image, position,
                             [image](GdkPixbuf *pixbuf) {
                                 GError *error = nullptr;
                                 gboolean saved = gdk_pixbuf_save(pixbuf, image->szFileName,
                                                                  image->szType, &error, nullptr);
                                 auto error_ref = adopt(error);
                                 return saved && !error;
                             })
               ? 1
               : 0;
}

QVN_API void *qvn_image_snapshot_to_binary(PQVNImage image, int64_t position, size_t *size) {
    gchar *bytes = nullptr;
    gsize count = 0;
    bool ok = qvn_image_capture(image, position, [&](GdkPixbuf *pixbuf) {
        GError *error = nullptr;
        gboolean saved = gdk_pixbuf_save_to_buffer(pixbuf, &bytes, &count, image->szType, &error,
                                                   nullptr);
        auto error_ref = adopt(error);
        return saved && !error;
    });
    if (!ok) {
        g_free(bytes);
        return nullptr;
    }
    if (size)
        *size = count;
    return bytes;
}

QVN_API int32_t qvn_image_snapshot_to_binary_destroy(void *buffer) {
    if (!buffer)
        return 0;
    g_free(buffer);
    return 1;
}

QVN_API void qvn_image_close(PQVNImage image) {
    g_free(image);
}

} // extern "C"
