// Owning references to GStreamer / GLib objects, so no early return leaks one.
#pragma once

#include <gst/gl/gstgl_fwd.h>
#include <gst/gst.h>

#include <atomic>
#include <memory>
#include <type_traits>

namespace qvn {

struct GUnref {
    void operator()(GstObject *p) const { gst_object_unref(p); }
    void operator()(GstElement *p) const { gst_object_unref(p); }
    void operator()(GstPad *p) const { gst_object_unref(p); }
    void operator()(GstBus *p) const { gst_object_unref(p); }
    void operator()(GstBin *p) const { gst_object_unref(p); }
    void operator()(GstRegistry *p) const { gst_object_unref(p); }
    void operator()(GstPluginFeature *p) const { gst_object_unref(p); }
    void operator()(GstElementFactory *p) const { gst_object_unref(p); }
    void operator()(GstGLContext *p) const { gst_object_unref(p); }
    void operator()(GstGLDisplay *p) const { gst_object_unref(p); }
    void operator()(GstGLWindow *p) const { gst_object_unref(p); }
    void operator()(GstBufferPool *p) const { gst_object_unref(p); }
    void operator()(GstCaps *p) const { gst_caps_unref(p); }
    void operator()(GstSample *p) const { gst_sample_unref(p); }
    void operator()(GstBuffer *p) const { gst_buffer_unref(p); }
    void operator()(GstMessage *p) const { gst_message_unref(p); }
    void operator()(GstEvent *p) const { gst_event_unref(p); }
    void operator()(GstQuery *p) const { gst_query_unref(p); }
    void operator()(GstTagList *p) const { gst_tag_list_unref(p); }
    void operator()(GstContext *p) const { gst_context_unref(p); }
    void operator()(GSource *p) const { g_source_unref(p); }
    void operator()(GMainContext *p) const { g_main_context_unref(p); }
    void operator()(GMainLoop *p) const { g_main_loop_unref(p); }
    void operator()(GError *p) const { g_error_free(p); }
    void operator()(GObject *p) const { g_object_unref(p); }
    void operator()(gchar *p) const { g_free(p); }
};

template <typename T>
using Ref = std::unique_ptr<T, GUnref>;

// Wraps a reference the caller already owns (a "transfer full" result).
template <typename T>
Ref<T> adopt(T *p) { return Ref<T>(p); }

// Takes in an object made floating and lets go of it at once: one made for a
// bin that is not built.
inline void drop_floating(gpointer object) { gst_object_unref(gst_object_ref_sink(object)); }

// A signal handler connected until the holder goes or disconnect() is called,
// from any thread. The object is held weakly: a handler goes with its object.
class SignalConnection {
public:
    SignalConnection() = default;
    SignalConnection(const SignalConnection &) = delete;
    SignalConnection &operator=(const SignalConnection &) = delete;
    ~SignalConnection() {
        disconnect();
        g_weak_ref_clear(&instance_);
    }

    // Disconnects the handler held before.
    void connect(gpointer instance, const char *signal, GCallback handler, gpointer data) {
        disconnect();
        g_weak_ref_set(&instance_, instance);
        id_.store(g_signal_connect(instance, signal, handler, data));
    }

    void disconnect() {
        const gulong id = id_.exchange(0);
        if (!id)
            return;
        if (auto instance = adopt(static_cast<GObject *>(g_weak_ref_get(&instance_))))
            g_signal_handler_disconnect(instance.get(), id);
    }

private:
    GWeakRef instance_{};
    std::atomic<gulong> id_{0};
};

// Maps a buffer for reading and unmaps it when leaving scope.
struct BufferMap {
    GstBuffer *buffer = nullptr;
    GstMapInfo info{};
    bool ok = false;
    explicit BufferMap(GstBuffer *b, GstMapFlags flags = GST_MAP_READ) : buffer(b) {
        ok = b && gst_buffer_map(b, &info, flags);
    }
    BufferMap(const BufferMap &) = delete;
    BufferMap &operator=(const BufferMap &) = delete;
    ~BufferMap() {
        if (ok)
            gst_buffer_unmap(buffer, &info);
    }
};

} // namespace qvn
