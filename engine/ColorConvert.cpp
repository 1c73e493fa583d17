/*
 * Helpers that turn mapped video frames into images. frame_size reads the width and height from
 * caps. frame_rows checks that a mapped buffer really holds that many rows at the buffer's stride
 * and points at the first row. image_over wraps those rows in a GdkPixbuf without copying them.
 * swap_red_blue exchanges the first and third byte of each pixel, and the exported C converters
 * apply it to tightly packed rows.
 */
#include "ColorConvert.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gst/video/video.h>

namespace qvn {

// Only the first caps structure is read. On failure nullptr is returned, and width may already
// have been written.
const GstStructure *frame_size(GstCaps *caps, int &width, int &height) {
    const GstStructure *s = gst_caps_get_size(caps) ? gst_caps_get_structure(caps, 0) : nullptr;
    if (!s || !gst_structure_get_int(s, "width", &width) ||
        !gst_structure_get_int(s, "height", &height))
        return nullptr;
    return s;
}

bool frame_rows(GstBuffer *buffer, const GstMapInfo &map, int width, int height,
                int bytes_per_pixel, FrameRows &rows) {
    if (width <= 0 || height <= 0 || bytes_per_pixel <= 0)
        return false;
    size_t offset = 0;
    // With no video meta the stride is the row rounded up to 4 bytes, as raw video lays it out;
    // for example, RGB at width 321 gives 963, rounded up to 964.
    gint64 stride = GST_ROUND_UP_4(static_cast<gint64>(width) * bytes_per_pixel);
    if (GstVideoMeta *meta = gst_buffer_get_video_meta(buffer)) {
        offset = meta->offset[0];
        stride = meta->stride[0];
    }
    const gint64 row = static_cast<gint64>(width) * bytes_per_pixel;
    // A stride above G_MAXINT is refused so that the int cast below cannot truncate it.
    if (stride < row || stride > G_MAXINT)
        return false;
    // The last row needs only its own pixels, not a full stride; for example, 320x240 RGB at
    // stride 960 needs 960*239+960 = 230400 bytes.
    const gint64 needed = static_cast<gint64>(offset) + stride * (height - 1) + row;
    if (static_cast<guint64>(needed) > map.size)
        return false;
    rows.data = map.data + offset;
    rows.stride = static_cast<int>(stride);
    return true;
}

void swap_red_blue(const uint8_t *src, int src_stride, uint8_t *dst, int dst_stride, int width,
                   int height, int bytes_per_pixel) {
    if (width <= 0 || height <= 0)
        return;
    for (int j = 0; j < height; ++j) {
        const uint8_t *s = src + static_cast<ptrdiff_t>(j) * src_stride;
        uint8_t *d = dst + static_cast<ptrdiff_t>(j) * dst_stride;
        for (int k = 0; k < width; ++k, s += bytes_per_pixel, d += bytes_per_pixel) {
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
            // For four-byte pixels the alpha byte is copied unchanged.
            if (bytes_per_pixel == 4)
                d[3] = s[3];
        }
    }
}

// The pixbuf borrows rows.data with no destroy function, so the buffer must stay mapped for as
// long as the image lives.
Ref<GObject> image_over(const FrameRows &rows, int width, int height, bool alpha) {
    GdkPixbuf *image = gdk_pixbuf_new_from_data(rows.data, GDK_COLORSPACE_RGB, alpha, 8, width,
                                                height, rows.stride, nullptr, nullptr);
    return adopt(image ? G_OBJECT(image) : nullptr);
}

} // namespace qvn

namespace {

// The exported converters take contiguous rows of width pixels.
void convert_contiguous(const uint8_t *src, int32_t width, int32_t height, uint8_t *dst,
                        int bytes_per_pixel) {
    // The width bound keeps width*bytes_per_pixel within int. Invalid input returns without
    // touching dst.
    if (!src || !dst || width <= 0 || height <= 0 || width > G_MAXINT / bytes_per_pixel)
        return;
    const int stride = width * bytes_per_pixel;
    qvn::swap_red_blue(src, stride, dst, stride, width, height, bytes_per_pixel);
}

} // namespace

extern "C" {

QVN_API void ConvertBetweenBGRAandRGBA(const uint8_t *src, int32_t width, int32_t height,
                                       uint8_t *dst) {
    convert_contiguous(src, width, height, dst, 4);
}

QVN_API void ConvertBetweenBGRandRGB(const uint8_t *src, int32_t width, int32_t height,
                                     uint8_t *dst) {
    convert_contiguous(src, width, height, dst, 3);
}

} // extern "C"
