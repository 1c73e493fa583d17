/*
 * Builds test media files by running GStreamer pipelines to end of stream and keeps them in one
 * shared folder, so a later call with the same name returns the existing path at once. make puts a
 * per-process temporary path in place of {out}, runs the pipeline through run_to_eos, and renames
 * the finished file into place. The optional hook gets the built pipeline before it starts;
 * giant_mjpeg_clip uses it to add a probe that rewrites every picture header. write_file and
 * truncated_copy use the same temporary-then-rename path for fixed bytes, and uri turns a path
 * into a file URI.
 */
#include "TestMedia.h"

#include <gst/gst.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;

namespace testmedia {

// Called on every lookup; create_directories does nothing when the folder already exists.
std::string dir() {
    fs::path d = VIREO_TEST_MEDIA_DIR;
    fs::create_directories(d);
    return d.string();
}

static void run_to_eos(const std::string &description,
                       const std::function<void(GstElement *)> &prepare) {
    GError *error = nullptr;
    // gst_parse_launch can return a pipeline and still set an error, so either one counts as
    // failure and both are released before throwing.
    GstElement *p = gst_parse_launch(description.c_str(), &error);
    if (!p || error) {
        std::string msg = error ? error->message : "unknown";
        if (error)
            g_error_free(error);
        if (p)
            gst_object_unref(p);
        throw std::runtime_error("cannot build " + description + ": " + msg);
    }
    if (prepare)
        prepare(p);
    gst_element_set_state(p, GST_STATE_PLAYING);
    GstBus *bus = gst_element_get_bus(p);
    // Waits at most 120 s; a timeout returns null, which counts the same as an error message.
    GstMessage *m = gst_bus_timed_pop_filtered(
        bus, 120 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    bool ok = m && GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS;
    if (m)
        gst_message_unref(m);
    gst_object_unref(bus);
    // The pipeline goes back to the NULL state before its last reference is dropped, so its
    // elements release the file and other resources.
    gst_element_set_state(p, GST_STATE_NULL);
    gst_object_unref(p);
    if (!ok)
        throw std::runtime_error("media generation failed: " + description);
}

std::string make(const std::string &name, const std::string &description) {
    return make(name, description, nullptr);
}

std::string make(const std::string &name, const std::string &description,
                 const std::function<void(GstElement *)> &prepare) {
    gst_init(nullptr, nullptr);
    fs::path out = fs::path(dir()) / name;
    // Two processes may both miss here and both generate the clip; each writes its own temporary
    // file, and the later rename simply replaces the earlier one.
    if (fs::exists(out))
        return out.string();
    // Write under a private name, then rename: other test processes either see
    // no file or a complete one.
    fs::path tmp = out;
    tmp += ".tmp" + std::to_string(getpid());
    std::string desc = description;
    // Replaces every {out}, not only the first, and quotes the path so spaces in it survive
    // parsing; 5 is the length of "{out}".
    for (size_t at; (at = desc.find("{out}")) != std::string::npos;)
        desc.replace(at, 5, "\"" + tmp.string() + "\"");
    // A failure throws before the rename, so the cached name is never given to a partly written
    // file.
    run_to_eos(desc, prepare);
    fs::rename(tmp, out);
    return out.string();
}

// The audio buffer count matches the video length: for 90 frames, 90 * 44100 / 30 / 1024 gives 129
// buffers of 1024 samples, about 3 s.
static std::string h264_av(const std::string &name, int frames, int key_interval) {
    const std::string n = std::to_string(frames);
    return make(name,
                "matroskamux name=m ! filesink location={out} "
                "videotestsrc num-buffers=" + n + " ! video/x-raw,width=320,height=240,framerate=30/1 "
                "! videoconvert ! video/x-raw,format=I420 ! x264enc speed-preset=ultrafast "
                "key-int-max=" + std::to_string(key_interval) + " ! h264parse ! queue ! m. "
                "audiotestsrc num-buffers=" + std::to_string(frames * 44100 / 30 / 1024) +
                " samplesperbuffer=1024 ! audio/x-raw,rate=44100,channels=2 ! audioconvert "
                "! vorbisenc ! queue ! m.");
}

std::string av_clip() { return h264_av("av.mkv", 90, 30); }
std::string long_clip() { return h264_av("long.mkv", 360, 30); }

std::string video_clip() {
    return make("video.mkv",
                "videotestsrc num-buffers=60 ! video/x-raw,width=320,height=240,framerate=30/1 "
                "! videoconvert ! video/x-raw,format=I420 ! x264enc speed-preset=ultrafast "
                "key-int-max=30 ! h264parse ! matroskamux ! filesink location={out}");
}

// Writes a claimed size into the start-of-frame header of every JPEG picture
// passing the pad; the scan stays that of the small picture.
static GstPadProbeReturn claim_giant_size(GstPad *, GstPadProbeInfo *info, gpointer) {
    // Making the buffer writable may give a copy, so the probe data is pointed at it to send the
    // edited buffer downstream.
    GstBuffer *buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    GstMapInfo map;
    // A buffer that cannot be mapped passes unchanged.
    if (!gst_buffer_map(buffer, &map, GST_MAP_READWRITE))
        return GST_PAD_PROBE_OK;
    // Baseline start of frame: marker, length (2), precision (1), height (2), width (2).
    for (gsize i = 0; i + 9 <= map.size; ++i) {
        // Only the first matching header in a buffer is rewritten.
        if (map.data[i] == 0xFF && map.data[i + 1] == 0xC0) {
            map.data[i + 5] = map.data[i + 7] = 0x40; // 16384, big-endian
            map.data[i + 6] = map.data[i + 8] = 0x00;
            break;
        }
    }
    gst_buffer_unmap(buffer, &map);
    return GST_PAD_PROBE_OK;
}

std::string giant_mjpeg_clip() {
    return make("giant-mjpeg.mkv",
                "videotestsrc num-buffers=20 ! video/x-raw,width=64,height=64,framerate=10/1 "
                "! jpegenc name=enc ! jpegparse ! matroskamux ! filesink location={out}",
                [](GstElement *pipeline) {
                    // Both lookups return new references; the probe stays on the pad after they
                    // are dropped because the encoder keeps its pad.
                    GstElement *enc = gst_bin_get_by_name(GST_BIN(pipeline), "enc");
                    GstPad *pad = gst_element_get_static_pad(enc, "src");
                    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, claim_giant_size, nullptr,
                                      nullptr);
                    gst_object_unref(pad);
                    gst_object_unref(enc);
                });
}

std::string write_file(const std::string &name, const std::string &bytes) {
    fs::path out = fs::path(dir()) / name;
    fs::path tmp = out;
    tmp += ".tmp" + std::to_string(getpid());
    // The unnamed stream is closed at the end of this statement, so all bytes are flushed before
    // the rename.
    std::ofstream(tmp, std::ios::binary) << bytes;
    fs::rename(tmp, out);
    return out.string();
}

std::string truncated_copy(const std::string &src, const std::string &name, size_t bytes) {
    std::ifstream in(src, std::ios::binary);
    std::string data(bytes, '\0');
    in.read(data.data(), static_cast<std::streamsize>(bytes));
    // A source shorter than `bytes` yields a full copy of it, and a missing source yields an empty
    // file.
    data.resize(static_cast<size_t>(in.gcount()));
    return write_file(name, data);
}

std::string uri(const std::string &path) {
    gchar *u = gst_filename_to_uri(path.c_str(), nullptr);
    // A path that cannot be turned into a URI gives an empty string.
    std::string s = u ? u : "";
    g_free(u);
    return s;
}

} // namespace testmedia
