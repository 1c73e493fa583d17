// Pixel byte order and row layout of decoded frames: the two exported
// converters (declared in qvnkit.h) and the helpers the still-picture savers
// share to find a frame's rows and lay an image over them.
#pragma once

#include "QVN_Ref.h"
#include "qvnkit.h"

#include <gst/gst.h>

#include <cstddef>
#include <cstdint>

namespace qvn {

// Where the rows of one frame lie inside its mapped bytes.
struct FrameRows {
    const uint8_t *data = nullptr;
    int stride = 0; // bytes from the start of one row to the next
};

// Reads "width" and "height" from the first structure of a frame's caps and
// returns that structure; null when either is missing.
const GstStructure *frame_size(GstCaps *caps, int &width, int &height);

// Finds the rows of a frame of width x height pixels of bytes_per_pixel bytes.
// A buffer that carries its own video layout is read by that layout; any other
// follows the framework's default, rows padded to a multiple of 4 bytes.
// Returns false when the frame is empty or the mapped bytes are too few to
// hold it, so nothing is ever read past them.
bool frame_rows(GstBuffer *buffer, const GstMapInfo &map, int width, int height,
                int bytes_per_pixel, FrameRows &rows);

// Trades the first and third byte of every pixel (BGR(A) <-> RGB(A)), row by
// row, following each buffer's own row stride. Bytes between rows are left.
void swap_red_blue(const uint8_t *src, int src_stride, uint8_t *dst, int dst_stride, int width,
                   int height, int bytes_per_pixel);

// An 8-bit RGB(A) image laid over the rows without copying them; it is valid
// only while the rows are. Null when the image cannot be made.
Ref<GObject> image_over(const FrameRows &rows, int width, int height, bool alpha);

} // namespace qvn
