// The X events of the video sink's windows, read on the engine's loop.
//
// The GL library reads its windows' events on a thread of its own that polls
// the same X connection the GL thread draws on. Every reply the server sends
// the GL thread (several per picture) woke that thread, which then found no
// event: some hundred wakes a second of pure cost. The events it was there
// for are few: an expose or a size change of the sink's window, each of which
// calls for the picture to be drawn again. They are selected here on a
// connection of our own, which carries nothing else, and handled as the
// library handles them; the watch runs on the engine's loop, so it ends with
// the handle and never outlives the library.
#pragma once

#include <gst/gl/gstgl_fwd.h>
#include <gst/gst.h>
#include <glib.h>
#include <xcb/xcb.h>

#include <cstdint>

namespace qvn {

class DisplayEvents {
public:
    // Reads events for the windows of `display` handed to watch_window(),
    // on `loop`; `sink` draws into them. The display's own connection, the
    // one its GL threads draw on, queues the same events in passing: they
    // are dropped there, as the library's reader did. The display must
    // outlive the watch.
    DisplayEvents(GstGLDisplay *display, xcb_connection_t *connection, GstElement *sink,
                  GMainContext *loop);
    ~DisplayEvents();
    DisplayEvents(const DisplayEvents &) = delete;
    DisplayEvents &operator=(const DisplayEvents &) = delete;

    // False when the server could not be reached: the library's own reader
    // must then stay.
    bool watching() const { return source_ != nullptr; }

    // Selects the window's exposes and size changes; from any thread.
    void watch_window(uint32_t window);

private:
    struct Source;
    static gboolean prepare(GSource *source, gint *timeout);
    static gboolean check(GSource *source);
    static gboolean dispatch(GSource *source, GSourceFunc, gpointer);
    static GSourceFuncs funcs_;

    bool has_queued();
    gboolean take_events();
    void handle(const xcb_generic_event_t *event);

    xcb_connection_t *own_ = nullptr;
    GstGLDisplay *display_;
    xcb_connection_t *drawing_;
    GstElement *taker_; // owned
    xcb_generic_event_t *pending_ = nullptr;
    GSource *source_ = nullptr;
    gpointer fd_tag_ = nullptr;
};

} // namespace qvn
