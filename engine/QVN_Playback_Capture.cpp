// Saving the picture the playback sink showed last as an image file.
#include "ColorConvert.h"
#include "QVN_Internal.h"
#include "QVN_Ref.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <vector>

namespace {

// The frame formats an image can be made of, by the byte order of one pixel.
struct PixelLayout {
    const char *format;
    int bytes;
    bool alpha;     // the fourth byte (filler or alpha) becomes the image's alpha
    bool blue_first;
};

constexpr PixelLayout kLayouts[] = {
    {"RGBx", 4, true, false}, {"RGBA", 4, true, false}, {"RGB", 3, false, false},
    {"BGR", 3, false, true},  {"BGRx", 4, true, true},  {"BGRA", 4, true, true},
};

const PixelLayout *layout_of(const char *format) {
    if (!format)
        return nullptr;
    for (const PixelLayout &l : kLayouts)
        if (std::strcmp(l.format, format) == 0)
            return &l;
    return nullptr;
}

} // namespace

using namespace qvn;

extern "C" {

QVN_API int32_t qvn_capture_video(PQVNHandle h, const char *path, const char *type) {
    if (!h)
        return 0;
    GstSample *last = nullptr;
    if (auto sink = static_cast<GstElement *>(h->pVideoSink))
        g_object_get(sink, "last-sample", &last, nullptr);
    auto sample = adopt(last);
    if (!sample) {
        g_print("could not make capture image\n");
        return 0;
    }
    // A sink shown the picture scaled to its view saves the whole one.
    int turn = 0;
    if (GstSample *whole = whole_picture(h, sample.get(), turn))
        sample = adopt(whole);
    GstCaps *caps = gst_sample_get_caps(sample.get());
    if (!caps) {
        g_print("could not get capture format\n");
        return 0;
    }
    int width = 0, height = 0;
    const GstStructure *s = frame_size(caps, width, height);
    if (!s) {
        g_print("could not get snapshot dimension\n");
        return 0;
    }
    const PixelLayout *layout = layout_of(gst_structure_get_string(s, "format"));
    if (!layout || !path || !type)
        return 0;
    GstBuffer *buffer = gst_sample_get_buffer(sample.get());
    BufferMap map(buffer);
    FrameRows rows;
    if (!map.ok || !frame_rows(buffer, map.info, width, height, layout->bytes, rows))
        return 0;

    // Blue-first frames are turned around into a buffer of their own, keeping
    // the frame's row layout so the image reads it the same way.
    std::vector<uint8_t> converted;
    if (layout->blue_first) {
        converted.assign(static_cast<size_t>(rows.stride) * height, 0);
        swap_red_blue(rows.data, rows.stride, converted.data(), rows.stride, width, height,
                      layout->bytes);
        rows.data = converted.data();
    }
    auto image = image_over(rows, width, height, layout->alpha);
    if (image && turn)
        image = adopt(G_OBJECT(turn_whole_picture(GDK_PIXBUF(image.get()), turn)));
    if (!image)
        return 0;
    GError *error = nullptr;
    gboolean saved = gdk_pixbuf_save(GDK_PIXBUF(image.get()), path, type, &error, nullptr);
    auto error_ref = adopt(error);
    return saved && !error ? 1 : 0;
}

} // extern "C"
