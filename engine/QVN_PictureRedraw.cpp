#include "QVN_PictureRedraw.h"
#include "QVN_Ref.h"

#include <gst/base/gstbasesink.h>
#include <gst/gl/gl.h>

namespace qvn {
namespace {

// A few milliseconds: the sink holds its lock for the preparation and the
// drawing of one picture, and waits for that picture's time without it.
constexpr guint kRetryMs = 4;

// Weak: a request waits in the window's own loop, which the window, the
// context and the sink keep.
struct Redraw {
    GWeakRef window;
    GWeakRef taker;
    bool relayout;
};

Redraw *new_redraw(GstGLWindow *window, GstElement *taker, bool relayout) {
    auto *r = new Redraw{{}, {}, relayout};
    g_weak_ref_init(&r->window, window);
    g_weak_ref_init(&r->taker, taker);
    return r;
}

void free_redraw(gpointer data) {
    auto *r = static_cast<Redraw *>(data);
    g_weak_ref_clear(&r->window);
    g_weak_ref_clear(&r->taker);
    delete r;
}

GQuark size_quark() {
    static const GQuark quark = g_quark_from_static_string("qvn-window-size");
    return quark;
}

// A window whose GL thread has ended runs its requests on the caller's
// thread, where nothing may be drawn.
bool on_gl_thread(GstGLWindow *window) {
    auto context = adopt(gst_gl_window_get_context(window));
    GThread *thread = context ? gst_gl_context_get_thread(context.get()) : nullptr;
    const bool here = thread == g_thread_self();
    if (thread)
        g_thread_unref(thread);
    return here;
}

// The request's window and sink, when both are still there and this is the
// window's GL thread.
bool take(Redraw *r, Ref<GstGLWindow> &window, Ref<GstElement> &taker) {
    window = adopt(static_cast<GstGLWindow *>(g_weak_ref_get(&r->window)));
    taker = adopt(static_cast<GstElement *>(g_weak_ref_get(&r->taker)));
    return window && taker && on_gl_thread(window.get());
}

gboolean draw_later(gpointer data);

// Draws once the sink is between pictures.
void draw(GstGLWindow *window, GstElement *taker) {
    // Only tried: the streaming thread holds the lock while it waits for
    // this thread to draw its picture.
    GMutex *preroll = GST_BASE_SINK_GET_PREROLL_LOCK(taker);
    if (!g_mutex_trylock(preroll)) {
        GSource *later = g_timeout_source_new(kRetryMs);
        g_source_set_callback(later, draw_later, new_redraw(window, taker, false), free_redraw);
        g_source_attach(later, window->main_context);
        g_source_unref(later);
        return;
    }
    gst_gl_window_draw(window);
    g_mutex_unlock(preroll);
}

gboolean draw_later(gpointer data) {
    Ref<GstGLWindow> window;
    Ref<GstElement> taker;
    if (take(static_cast<Redraw *>(data), window, taker))
        draw(window.get(), taker.get());
    return G_SOURCE_REMOVE;
}

// A new size is taken at once, in turn with the sink's drawings (its next
// picture is laid out at it); only the drawing waits.
void redraw(gpointer data) {
    auto *r = static_cast<Redraw *>(data);
    Ref<GstGLWindow> window;
    Ref<GstElement> taker;
    if (!take(r, window, taker))
        return;
    // The last size an event brought, when one came since: an older
    // request must not undo a newer one.
    const auto size = GPOINTER_TO_SIZE(g_object_steal_qdata(G_OBJECT(window.get()), size_quark()));
    if (size)
        gst_gl_window_resize(window.get(), guint(size >> 32), guint(size & 0xffffffffu));
    else if (r->relayout)
        gst_gl_window_queue_resize(window.get());
    draw(window.get(), taker.get());
}

} // namespace

GstElement *picture_taker(GstElement *sink) {
    if (!sink)
        return nullptr;
    if (GST_IS_BASE_SINK(sink))
        return GST_ELEMENT(gst_object_ref(sink));
    GstElement *inner = nullptr;
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(sink), "sink"))
        g_object_get(sink, "sink", &inner, nullptr);
    if (inner && !GST_IS_BASE_SINK(inner))
        g_clear_object(&inner);
    return inner;
}

void note_window_size(GstGLWindow *window, guint width, guint height) {
    static_assert(sizeof(gsize) >= 8, "a size in one pointer");
    g_object_set_qdata(G_OBJECT(window), size_quark(),
                       GSIZE_TO_POINTER((gsize(width) << 32) | height));
}

void redraw_on_gl_thread(GstGLWindow *window, GstElement *taker, bool relayout) {
    if (!window || !taker)
        return;
    gst_gl_window_send_message_async(window, redraw, new_redraw(window, taker, relayout),
                                     free_redraw);
}

} // namespace qvn
