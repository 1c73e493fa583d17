/*
 * Watches the X events of the video sink's windows on a connection of its own, from a GLib source
 * on the engine's loop. The constructor connects and attaches the source, and watch_window selects
 * each window's events. prepare and check report an event already queued or a readable socket, and
 * dispatch drains the connection. One event peeked while polling is kept in pending_ and handled
 * before the rest. Each expose or size change finds its GL window by X id and has the last picture
 * drawn again on the GL thread.
 */
#include "QVN_DisplayEvents.h"
#include "QVN_PictureRedraw.h"

#include <gst/gl/gl.h>

#include <cstdlib>
#include <utility>

namespace qvn {

// GLib allocates the source at sizeof(Source) with the GSource first, so a GSource pointer casts
// to Source to reach its owner.
struct DisplayEvents::Source {
    GSource base;
    DisplayEvents *owner;
};

GSourceFuncs DisplayEvents::funcs_ = {DisplayEvents::prepare, DisplayEvents::check,
                                      DisplayEvents::dispatch, nullptr, nullptr, nullptr};

namespace {

// Returns 0 for a match, so retrieve_window picks the window whose X handle equals the id.
gint other_window(gconstpointer window, gconstpointer id) {
    return gst_gl_window_get_window_handle(GST_GL_WINDOW(const_cast<gpointer>(window))) !=
           *static_cast<const uint32_t *>(id);
}

} // namespace

DisplayEvents::DisplayEvents(GstGLDisplay *display, xcb_connection_t *connection,
                             GstElement *sink, GMainContext *loop)
    : display_(display), drawing_(connection), taker_(picture_taker(sink)) {
    // On failure no source is made and watching() stays false; the destructor still disconnects.
    own_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(own_))
        return;
    source_ = g_source_new(&funcs_, sizeof(Source));
    reinterpret_cast<Source *>(source_)->owner = this;
    g_source_set_static_name(source_, "video window events");
    fd_tag_ = g_source_add_unix_fd(source_, xcb_get_file_descriptor(own_), G_IO_IN);
    g_source_attach(source_, loop);
}

DisplayEvents::~DisplayEvents() {
    if (source_) {
        g_source_destroy(source_);
        g_source_unref(source_);
    }
    free(pending_);
    xcb_disconnect(own_);
    if (taker_)
        gst_object_unref(taker_);
}

void DisplayEvents::watch_window(uint32_t window) {
    if (!source_ || !window)
        return;
    const uint32_t mask = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(own_, window, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(own_);
}

// Events can sit in the connection's queue with nothing left to read on its
// socket: a flush from another thread may have read them.
bool DisplayEvents::has_queued() {
    // Holds at most one peeked event; a later call returns the held one without polling again.
    if (!pending_)
        pending_ = xcb_poll_for_queued_event(own_);
    return pending_ != nullptr;
}

gboolean DisplayEvents::prepare(GSource *source, gint *timeout) {
    *timeout = -1;
    return reinterpret_cast<Source *>(source)->owner->has_queued();
}

gboolean DisplayEvents::check(GSource *source) {
    DisplayEvents *self = reinterpret_cast<Source *>(source)->owner;
    return (g_source_query_unix_fd(source, self->fd_tag_) & (G_IO_IN | G_IO_HUP | G_IO_ERR)) ||
           self->has_queued();
}

gboolean DisplayEvents::dispatch(GSource *source, GSourceFunc, gpointer) {
    return reinterpret_cast<Source *>(source)->owner->take_events();
}

gboolean DisplayEvents::take_events() {
    if (pending_) {
        handle(pending_);
        free(std::exchange(pending_, nullptr));
    }
    // Unlike the queued poll, this one also reads the socket.
    while (xcb_generic_event_t *event = xcb_poll_for_event(own_)) {
        handle(event);
        free(event);
    }
    // The drawing connection's copies of these events are dropped unread so they do not pile up in
    // its queue.
    while (xcb_generic_event_t *event = xcb_poll_for_queued_event(drawing_))
        free(event);
    // A connection the server dropped stays readable for ever.
    return xcb_connection_has_error(own_) ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

// A window closed meanwhile is no longer the display's: its events go.
void DisplayEvents::handle(const xcb_generic_event_t *event) {
    uint32_t id = 0;
    guint width = 0, height = 0;
    // Clears the bit set on events another client sent, so those are handled like the server's
    // own.
    switch (event->response_type & 0x7f) {
    case XCB_EXPOSE: {
        auto *expose = reinterpret_cast<const xcb_expose_event_t *>(event);
        // The last of a run of exposes stands for all of them.
        if (expose->count != 0)
            return;
        id = expose->window;
        break;
    }
    case XCB_CONFIGURE_NOTIFY: {
        auto *configure = reinterpret_cast<const xcb_configure_notify_event_t *>(event);
        id = configure->window;
        width = configure->width;
        height = configure->height;
        break;
    }
    default: // errors for windows gone meanwhile, and the rest
        return;
    }
    GstGLWindow *window = gst_gl_display_retrieve_window(display_, &id, other_window);
    if (!window)
        return;
    // Only a configure notify carries a size.
    if (width && height)
        note_window_size(window, width, height);
    redraw_on_gl_thread(window, taker_, false);
    gst_object_unref(window);
}

} // namespace qvn
