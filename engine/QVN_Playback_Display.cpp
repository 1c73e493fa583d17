// The GL display the video chain draws with, and the windows made on it.
//
// Left to itself, the GL library chooses its display from the environment:
// in a Wayland session it takes Wayland's, and then reads the X window the
// caller hands over as a Wayland surface. The caller's view is an X window
// on the server DISPLAY names, so the sink is handed a GL display of that
// server, kept by the handle. The sink (a bin of the GL elements) keeps it
// too and answers every later request of its elements with it: they let go
// of their display each time they are taken down to NULL, and ask again.
//
// It goes to the sink, which is already in the video bin, and to nothing
// above it. A bin added with a display of its own passes it up to the
// player, which hands it to every element it adds later, the audio chain's
// volume included; the framework keeps that element after the player is
// gone, and with it the display, its X connection and its event thread,
// once for every handle.
#include "QVN_Internal.h"
#include "QVN_Ref.h"

#include <gst/gl/gl.h>
#include <gst/gl/x11/gstgldisplay_x11.h>

#include <X11/Xlib.h>

using namespace qvn;

namespace {

struct NewWindow {
    GstGLWindow *window;
    DisplayEvents *events;
};

// Runs on the GL thread, which owns the window's display connection.
void keep_from_window_manager(gpointer data) {
    auto *made = static_cast<NewWindow *>(data);
    auto *display = reinterpret_cast<Display *>(gst_gl_window_get_display(made->window));
    const auto id = static_cast<::Window>(gst_gl_window_get_window_handle(made->window));
    if (!display || !id)
        return;
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    XChangeWindowAttributes(display, id, CWOverrideRedirect, &attributes);
    XSync(display, False);
    made->events->watch_window(static_cast<uint32_t>(id));
}

// The library makes a context's window at the root and sizes it there
// before it puts it into the caller's view; it is parked at the root again
// between playbacks. A window manager takes a window at the root for one of
// its own: it answers the sizing late, with a place of its own choosing,
// and that place then holds inside the view. So the context is made here,
// and its window is kept from the manager before anything asks for a size.
// Emitted with the display's lock held, as the library's own making is.
GstGLContext *make_context(GstGLDisplay *display, GstGLContext *shared, gpointer events) {
    auto context = adopt(gst_gl_context_new(display));
    GError *error_raw = nullptr;
    if (!context || !gst_gl_context_create(context.get(), shared, &error_raw)) {
        auto error = adopt(error_raw);
        QVN_ERROR("cannot make the video output's GL context: %s",
                  error ? error->message : "unknown");
        return nullptr; // the library tries on its own and reports
    }
    if (auto window = adopt(gst_gl_context_get_window(context.get()))) {
        NewWindow made{window.get(), static_cast<DisplayEvents *>(events)};
        gst_gl_window_send_message(window.get(), keep_from_window_manager, &made);
    }
    return context.release();
}

// The library's reader of the display's events, on its own thread, gives
// way to the handle's watch (QVN_DisplayEvents).
void read_events_on_loop(PQVNHandle h, GstGLDisplayX11 *x11, GstElement *sink,
                         GMainContext *loop) {
    TQVNPlayback *record = playback(h);
    GstGLDisplay *display = GST_GL_DISPLAY(x11);
    record->display_events =
        std::make_unique<DisplayEvents>(display, x11->xcb_connection, sink, loop);
    if (!record->display_events->watching() || !display->event_source)
        return;
    g_source_destroy(display->event_source);
    g_source_unref(display->event_source);
    display->event_source = nullptr;
}

} // namespace

namespace qvn {

void use_x_display(PQVNHandle h, GstElement *sink, GMainContext *loop) {
    GstGLDisplayX11 *x11 = gst_gl_display_x11_new(nullptr);
    if (!x11) {
        QVN_ERROR("no X display for the video output; the GL library chooses its own");
        return;
    }
    TQVNPlayback *record = playback(h);
    // A handle opened again lets go of the last player's display first.
    record->context_maker.disconnect();
    record->display_events.reset();
    record->gl_display = adopt(GST_GL_DISPLAY(x11));
    read_events_on_loop(h, x11, sink, loop);
    record->context_maker.connect(x11, "create-context", G_CALLBACK(make_context),
                                  record->display_events.get());
    auto context = adopt(gst_context_new(GST_GL_DISPLAY_CONTEXT_TYPE, TRUE));
    gst_context_set_gl_display(context.get(), record->gl_display.get());
    gst_element_set_context(sink, context.get());
}

} // namespace qvn
