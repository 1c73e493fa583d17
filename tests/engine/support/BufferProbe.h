// A probe on the buffers that reach one pad of an element, for as long as
// it lives, and a playback of a clip under such a probe.
#pragma once

#include "EngineHarness.h"
#include "TestMedia.h"

#include <gst/gst.h>

#include <chrono>
#include <functional>
#include <string>

class BufferProbe {
public:
    BufferProbe(GstElement *element, const char *pad_name, GstPadProbeCallback callback,
                gpointer data)
        : pad_(element ? gst_element_get_static_pad(element, pad_name) : nullptr) {
        if (pad_)
            id_ = gst_pad_add_probe(pad_, GST_PAD_PROBE_TYPE_BUFFER, callback, data, nullptr);
    }
    ~BufferProbe() {
        if (!pad_)
            return;
        gst_pad_remove_probe(pad_, id_);
        gst_object_unref(pad_);
    }
    BufferProbe(const BufferProbe &) = delete;
    BufferProbe &operator=(const BufferProbe &) = delete;

    bool attached() const { return pad_ && id_; }

private:
    GstPad *pad_;
    gulong id_ = 0;
};

// Plays `clip` on `e` with `callback` on the buffers reaching the sink pad of
// `element` until `done`, the clip's end or an error, then stops. False when
// the probe could not be put on or none of these came within the time-out.
inline bool play_under_probe(Engine &e, void *element, GstPadProbeCallback callback,
                             gpointer data, const std::string &clip,
                             const std::function<bool()> &done) {
    BufferProbe probe(GST_ELEMENT(element), "sink", callback, data);
    if (!probe.attached())
        return false;
    qvn_set_uri(e.h, testmedia::uri(clip).c_str());
    qvn_play(e.h);
    const bool ended =
        e.wait([&] { return done() || e.eos > 0 || e.errors > 0; }, std::chrono::seconds(120));
    qvn_stop(e.h);
    return ended;
}
