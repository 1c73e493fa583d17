// The video output kept from one playback to the next on a handle.
//
// The player takes its sinks down to NULL at every stop, and the GL sink then
// drops its GL context and its X window; the next file makes both again inside
// the caller's start, on the caller's thread. Held at READY across a stop,
// the sink keeps them, and a later file starts on the output the first one
// left. The sink's window is a child of the caller's view while it
// shows a picture, and the caller may destroy that view once playback has
// stopped: between playbacks the window waits, unmapped, under the root
// window, until the sink puts it into the view of the next picture.
#include "QVN_Internal.h"
#include "QVN_Ref.h"

#include <gst/gl/gl.h>

#include <X11/Xlib.h>

using namespace qvn;

namespace {

GstElement *video_sink(PQVNHandle h) {
    return h ? static_cast<GstElement *>(h->pVideoSink) : nullptr;
}

// The sink's window, when the sink has made one on an X display. Other
// displays keep the player's own behaviour.
Ref<GstGLWindow> x11_window(GstElement *sink) {
    if (!g_object_class_find_property(G_OBJECT_GET_CLASS(sink), "context"))
        return nullptr;
    GstGLContext *context_raw = nullptr;
    g_object_get(sink, "context", &context_raw, nullptr);
    auto context = adopt(context_raw);
    if (!context)
        return nullptr;
    auto display = adopt(gst_gl_context_get_display(context.get()));
    if (!display || !(gst_gl_display_get_handle_type(display.get()) & GST_GL_DISPLAY_TYPE_X11))
        return nullptr;
    auto window = adopt(gst_gl_context_get_window(context.get()));
    if (!window || !gst_gl_window_get_window_handle(window.get()))
        return nullptr;
    return window;
}

Display *x_display(GstGLWindow *window) {
    return reinterpret_cast<Display *>(gst_gl_window_get_display(window));
}

::Window x_window(GstGLWindow *window) {
    return static_cast<::Window>(gst_gl_window_get_window_handle(window));
}

struct Parking {
    GstGLWindow *window;
    bool was_shown;
};

// Run on the sink's GL thread, which owns the window's display connection.
void park_on_gl_thread(gpointer data) {
    auto *parking = static_cast<Parking *>(data);
    Display *display = x_display(parking->window);
    const ::Window window = x_window(parking->window);
    XWindowAttributes attributes;
    parking->was_shown =
        XGetWindowAttributes(display, window, &attributes) && attributes.map_state != IsUnmapped;
    XUnmapWindow(display, window);
    XReparentWindow(display, window, DefaultRootWindow(display), 0, 0);
    XSync(display, False);
}

// The sink puts its window into its view itself, at the first picture of the
// next playback, but shows it only the first time: once that picture is
// drawn, show it again. Runs on the GL thread, inside the drawing.
gboolean show_at_first_picture(GstElement *, GstGLContext *context, GstSample *, gpointer data) {
    playback(static_cast<PQVNHandle>(data))->show_again.disconnect();
    if (auto window = adopt(gst_gl_context_get_window(context))) {
        Display *display = x_display(window.get());
        const ::Window shown = x_window(window.get());
        XMapWindow(display, shown);
        XSync(display, False);
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, shown, &root, &parent, &children, &count) && children)
            XFree(children);
        QVN_LOG("Video window 0x%lx shown again in 0x%lx", shown, parent);
    }
    return FALSE; // the sink draws the picture as usual
}

// A stop is the only time the sink is held: a sink that leaves PAUSED while
// a start or a track change rebuilds the player's outputs must go along.
void keep_sink_at_stop(GstBus *, GstMessage *message, gpointer data) {
    auto h = static_cast<PQVNHandle>(data);
    GstElement *sink = video_sink(h);
    if (!sink || GST_MESSAGE_SRC(message) != GST_OBJECT(sink) || load(h->eTarget_State) != QVN_STATE_READY)
        return;
    GstState old_state, new_state;
    gst_message_parse_state_changed(message, &old_state, &new_state, nullptr);
    // A bin that steps down twice at once may report both steps as one.
    if (old_state > GST_STATE_READY && new_state == GST_STATE_READY &&
        g_signal_lookup("client-draw", G_OBJECT_TYPE(sink)) && x11_window(sink))
        gst_element_set_locked_state(sink, TRUE);
}

} // namespace

namespace qvn {

void watch_video_output(PQVNHandle h, GstBus *bus) {
    if (!video_sink(h))
        return;
    // The sink reports its step to READY from inside the stop, before the
    // player takes it on to NULL: the only moment to hold it there.
    gst_bus_enable_sync_message_emission(bus);
    playback(h)->output_watch.connect(bus, "sync-message::state-changed",
                                      G_CALLBACK(keep_sink_at_stop), h);
}

void park_video_output(PQVNHandle h) {
    GstElement *sink = video_sink(h);
    if (!sink || !gst_element_is_locked_state(sink))
        return;
    auto window = x11_window(sink);
    if (!window)
        return;
    Parking parking{window.get(), false};
    gst_gl_window_send_message(window.get(), park_on_gl_thread, &parking);
    QVN_LOG("Video window 0x%lx parked (%s)", x_window(window.get()),
            parking.was_shown ? "shown, to show again at the next picture" : "not shown");
    TQVNPlayback *record = playback(h);
    record->show_again.disconnect();
    if (parking.was_shown)
        record->show_again.connect(sink, "client-draw", G_CALLBACK(show_at_first_picture), h);
}

void restore_video_output(PQVNHandle h) {
    if (GstElement *sink = video_sink(h))
        gst_element_set_locked_state(sink, FALSE);
}

void release_video_output(PQVNHandle h) {
    GstElement *sink = video_sink(h);
    if (!sink)
        return;
    gst_element_set_locked_state(sink, FALSE);
    gst_element_set_state(sink, GST_STATE_NULL);
    playback(h)->show_again.disconnect();
    playback(h)->output_watch.disconnect();
}

} // namespace qvn
