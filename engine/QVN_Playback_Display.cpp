// The GL display the video chain draws with, and the windows made on it.
//
// Left to itself, the GL library chooses its display from the environment:
// in a Wayland session it takes Wayland's, and then reads the X window the
// caller hands over as a Wayland surface. The caller's view is an X window
// on the server DISPLAY names, so the chain is handed a GL display of that
// server through the framework's context mechanism. The video bin keeps it
// and answers every later request of its elements with it: the sink lets go
// of its display each time it is taken down to NULL, and asks again.
#include "QVN_Internal.h"
#include "QVN_Ref.h"

#include <gst/gl/gl.h>
#include <gst/gl/x11/gstgldisplay_x11.h>

#include <X11/Xlib.h>

using namespace qvn;

namespace {

// Runs on the GL thread, which owns the window's display connection.
void keep_from_window_manager(gpointer data) {
    auto *window = static_cast<GstGLWindow *>(data);
    auto *display = reinterpret_cast<Display *>(gst_gl_window_get_display(window));
    const auto id = static_cast<::Window>(gst_gl_window_get_window_handle(window));
    if (!display || !id)
        return;
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    XChangeWindowAttributes(display, id, CWOverrideRedirect, &attributes);
    XSync(display, False);
}

// The library makes a context's window at the root and sizes it there
// before it puts it into the caller's view; it is parked at the root again
// between playbacks. A window manager takes a window at the root for one of
// its own: it answers the sizing late, with a place of its own choosing,
// and that place then holds inside the view. So the context is made here,
// and its window is kept from the manager before anything asks for a size.
// Emitted with the display's lock held, as the library's own making is.
GstGLContext *make_context(GstGLDisplay *display, GstGLContext *shared, gpointer) {
    auto context = adopt(gst_gl_context_new(display));
    GError *error_raw = nullptr;
    if (!context || !gst_gl_context_create(context.get(), shared, &error_raw)) {
        auto error = adopt(error_raw);
        QVN_ERROR("cannot make the video output's GL context: %s",
                  error ? error->message : "unknown");
        return nullptr; // the library tries on its own and reports
    }
    if (auto window = adopt(gst_gl_context_get_window(context.get())))
        gst_gl_window_send_message(window.get(), keep_from_window_manager, window.get());
    return context.release();
}

} // namespace

namespace qvn {

void use_x_display(GstElement *video_bin) {
    GstGLDisplayX11 *x11 = gst_gl_display_x11_new(nullptr);
    if (!x11) {
        QVN_ERROR("no X display for the video output; the GL library chooses its own");
        return;
    }
    auto display = adopt(GST_GL_DISPLAY(x11));
    g_signal_connect(display.get(), "create-context", G_CALLBACK(make_context), nullptr);
    auto context = adopt(gst_context_new(GST_GL_DISPLAY_CONTEXT_TYPE, TRUE));
    gst_context_set_gl_display(context.get(), display.get());
    gst_element_set_context(video_bin, context.get());
}

} // namespace qvn
