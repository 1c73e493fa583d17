// Pictures made at the size they are shown at.
//
// A decoded picture larger than the view it is shown in is scaled down in
// its decoded format first and converted to the sink's colour order at the
// shown size: the conversion, the bytes handed to GL and the GL sink's own
// drawing then work on the view's pixels, not the file's. The size follows
// the view (read from the X server at the start of a stream, then from the
// sink's window whenever it changes) and the picture's rotation. The last
// picture before the scaling is kept, so a capture still saves the whole
// picture.
#include "QVN_Internal.h"
#include "QVN_Ref.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gst/gl/gl.h>
#include <gst/video/video.h>

#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>
#include <mutex>

namespace qvn {
namespace {

// The chain's fit, or null while the handle has no chain.
TViewFit *fit_of(PQVNHandle h) {
    return h && h->pFilter ? &playback(h)->view_fit : nullptr;
}

bool turns_sideways(int method) {
    // clockwise, counter-clockwise and both diagonals swap width and height
    return method == 1 || method == 3 || method == 6 || method == 7;
}

int flip_method(GstElement *flip) {
    gint method = 0;
    if (flip)
        g_object_get(flip, "method", &method, nullptr);
    return method;
}

// The size the view window has on the X server, or false. Asked on a
// connection of its own: the caller's connection belongs to the caller's
// thread, and a view already gone must come back as an answer, not as an
// error handled process-wide.
bool x_window_size(guintptr window, int &width, int &height) {
    if (!window)
        return false;
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    bool known = false;
    if (c && !xcb_connection_has_error(c)) {
        xcb_get_geometry_reply_t *g =
            xcb_get_geometry_reply(c, xcb_get_geometry(c, static_cast<xcb_drawable_t>(window)),
                                   nullptr);
        if (g) {
            width = g->width;
            height = g->height;
            known = width > 0 && height > 0;
            free(g);
        }
    }
    if (c)
        xcb_disconnect(c);
    return known;
}

// The shown size of the picture inside the view, its display aspect kept;
// 0x0 when the view is not smaller than the picture (the GL sink scales up
// for free) or either size is unknown. A sink drawing into a window of its
// own sizes that window to the picture: there is no view to follow. Called
// with the mutex held.
void fitted_size(const TViewFit &f, int method, int &w, int &h) {
    w = h = 0;
    if (!f.window || f.view_w <= 0 || f.view_h <= 0 || f.in_w <= 0 || f.in_h <= 0 || f.par_d <= 0)
        return;
    double shown_w = double(f.in_w) * f.par_n / f.par_d;
    double shown_h = f.in_h;
    if (turns_sideways(method))
        std::swap(shown_w, shown_h);
    const double scale = std::min(f.view_w / shown_w, f.view_h / shown_h);
    if (scale >= 1.0)
        return;
    // Even sides keep the scaled planar picture's chroma whole.
    w = std::max(2, 2 * int(std::lround(shown_w * scale / 2)));
    h = std::max(2, 2 * int(std::lround(shown_h * scale / 2)));
}

// Sets the filter's caps to the fitted size when it changed; the filter
// then has the scaling negotiate again at the next picture.
void refit(TViewFit &f) {
    int w = 0, h = 0;
    {
        std::lock_guard lock(f.mutex);
        fitted_size(f, flip_method(f.flip), w, h);
        if (w == f.out_w && h == f.out_h)
            return;
        f.out_w = w;
        f.out_h = h;
    }
    GstCaps *caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "ARGB", nullptr);
    if (w > 0)
        gst_caps_set_simple(caps, "width", G_TYPE_INT, w, "height", G_TYPE_INT, h,
                            "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
    QVN_LOG("Pictures shown at %dx%d", w, h);
    g_object_set(f.filter, "caps", caps, nullptr);
    gst_caps_unref(caps);
}

// At the scaling's input: the picture's size at each caps (with the view's,
// which a new stream reads afresh), and the last whole picture. A request
// to negotiate again from behind stops here, so a change of the shown size
// never reaches the decoder: the scaling absorbs it.
GstPadProbeReturn watch_input(GstPad *pad, GstPadProbeInfo *info, gpointer data) {
    auto &f = *static_cast<TViewFit *>(data);
    if (info->type & GST_PAD_PROBE_TYPE_EVENT_UPSTREAM)
        return GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_RECONFIGURE
                   ? GST_PAD_PROBE_DROP
                   : GST_PAD_PROBE_OK;
    if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
        auto caps = adopt(gst_pad_get_current_caps(pad));
        GstSample *sample = gst_sample_new(GST_PAD_PROBE_INFO_BUFFER(info), caps.get(), nullptr,
                                           nullptr);
        std::lock_guard lock(f.mutex);
        f.whole.reset(sample);
        return GST_PAD_PROBE_OK;
    }
    GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) == GST_EVENT_STREAM_START) {
        std::lock_guard lock(f.mutex);
        f.whole.reset();
        return GST_PAD_PROBE_OK;
    }
    if (GST_EVENT_TYPE(event) != GST_EVENT_CAPS)
        return GST_PAD_PROBE_OK;
    GstCaps *caps = nullptr;
    gst_event_parse_caps(event, &caps);
    GstVideoInfo vi;
    if (!caps || !gst_video_info_from_caps(&vi, caps))
        return GST_PAD_PROBE_OK;
    guintptr window = 0;
    {
        std::lock_guard lock(f.mutex);
        f.in_w = GST_VIDEO_INFO_WIDTH(&vi);
        f.in_h = GST_VIDEO_INFO_HEIGHT(&vi);
        f.par_n = std::max(1, GST_VIDEO_INFO_PAR_N(&vi));
        f.par_d = std::max(1, GST_VIDEO_INFO_PAR_D(&vi));
        window = f.window;
    }
    int w = 0, h = 0;
    if (x_window_size(window, w, h)) {
        std::lock_guard lock(f.mutex);
        f.view_w = w;
        f.view_h = h;
    }
    refit(f);
    return GST_PAD_PROBE_OK;
}

// The sink's window took a new size (on the GL thread, before it lays the
// picture out): the sink lays it out as usual.
gboolean view_resized(GstElement *, GstGLContext *, guint width, guint height, gpointer data) {
    auto &f = *static_cast<TViewFit *>(data);
    {
        std::lock_guard lock(f.mutex);
        f.view_w = int(width);
        f.view_h = int(height);
    }
    refit(f);
    return FALSE;
}

void rotation_changed(GObject *, GParamSpec *, gpointer data) {
    refit(*static_cast<TViewFit *>(data));
}

} // namespace

GdkPixbuf *turn_whole_picture(GdkPixbuf *image, int method) {
    GdkPixbuf *out = nullptr;
    switch (method) {
    case 1: out = gdk_pixbuf_rotate_simple(image, GDK_PIXBUF_ROTATE_CLOCKWISE); break;
    case 2: out = gdk_pixbuf_rotate_simple(image, GDK_PIXBUF_ROTATE_UPSIDEDOWN); break;
    case 3: out = gdk_pixbuf_rotate_simple(image, GDK_PIXBUF_ROTATE_COUNTERCLOCKWISE); break;
    case 4: out = gdk_pixbuf_flip(image, TRUE); break;
    case 5: out = gdk_pixbuf_flip(image, FALSE); break;
    case 6:
    case 7: {
        GdkPixbuf *side = gdk_pixbuf_rotate_simple(image, GDK_PIXBUF_ROTATE_CLOCKWISE);
        out = side ? gdk_pixbuf_flip(side, method == 6) : nullptr;
        if (side)
            g_object_unref(side);
        break;
    }
    default: out = GDK_PIXBUF(g_object_ref(image)); break;
    }
    return out;
}

void fit_pictures_to_view(PQVNHandle h) {
    auto *filter = static_cast<GstElement *>(h->pFilter);
    auto *scale = static_cast<GstElement *>(h->pVideoScale);
    auto *sink = static_cast<GstElement *>(h->pVideoSink);
    TViewFit *f = &playback(h)->view_fit;
    {
        std::lock_guard lock(f->mutex);
        f->filter = filter;
        f->flip = static_cast<GstElement *>(h->pVideoFlip);
    }
    if (auto pad = adopt(gst_element_get_static_pad(scale, "sink")))
        gst_pad_add_probe(pad.get(),
                          static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM |
                                                       GST_PAD_PROBE_TYPE_EVENT_UPSTREAM |
                                                       GST_PAD_PROBE_TYPE_BUFFER),
                          watch_input, f, nullptr);
    if (g_signal_lookup("client-reshape", G_OBJECT_TYPE(sink)))
        g_signal_connect(sink, "client-reshape", G_CALLBACK(view_resized), f);
    g_signal_connect(f->flip, "notify::method", G_CALLBACK(rotation_changed), f);
}

void fit_view_window(PQVNHandle h, guintptr window) {
    if (TViewFit *f = fit_of(h)) {
        std::lock_guard lock(f->mutex);
        f->window = window;
    }
}

GstSample *whole_picture(PQVNHandle h, GstSample *shown, int &method) {
    TViewFit *f = fit_of(h);
    if (!f || !shown)
        return nullptr;
    Ref<GstSample> whole;
    {
        std::lock_guard lock(f->mutex);
        if (f->whole)
            whole.reset(gst_sample_ref(f->whole.get()));
    }
    GstVideoInfo shown_info, whole_info;
    if (!whole || !gst_video_info_from_caps(&shown_info, gst_sample_get_caps(shown)) ||
        !gst_video_info_from_caps(&whole_info, gst_sample_get_caps(whole.get())))
        return nullptr;
    const int turn = flip_method(f->flip);
    const int whole_w = turns_sideways(turn) ? whole_info.height : whole_info.width;
    if (whole_w <= shown_info.width)
        return nullptr; // the sink shows the whole picture itself, with its text
    auto rgba = adopt(gst_caps_new_simple(
        "video/x-raw", "format", G_TYPE_STRING, "RGB", "width", G_TYPE_INT, whole_info.width,
        "height", G_TYPE_INT, whole_info.height, "pixel-aspect-ratio", GST_TYPE_FRACTION,
        whole_info.par_n, whole_info.par_d, nullptr));
    GError *error = nullptr;
    GstSample *converted =
        gst_video_convert_sample(whole.get(), rgba.get(), 10 * GST_SECOND, &error);
    if (error) {
        QVN_ERROR("cannot convert the whole picture: %s", error->message);
        g_error_free(error);
    }
    if (converted)
        method = turn;
    return converted;
}

} // namespace qvn
