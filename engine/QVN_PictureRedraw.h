// Drawing the sink's picture again between the pictures it draws itself.
//
// The GL sink shows a picture in two halves: on its streaming thread it
// takes the picture's overlays (the on-screen message, the subtitle) into
// a list of textures, on its GL thread it draws that list. Nothing keeps
// the halves apart but the order in which the streaming thread runs them,
// so a drawing asked for from elsewhere (an expose, a new size, a new
// layout) could walk the list while the streaming thread rebuilt it, and
// end the process. Such a drawing runs on the GL thread, in turn with the
// sink's own drawings, and only while the sink's preroll lock is free: its
// streaming thread holds it from a picture's preparation to its drawing.
#pragma once

#include <gst/gl/gstgl_fwd.h>
#include <gst/gst.h>

namespace qvn {

// The element of the GL sink (a bin of the GL elements) that takes the
// pictures, referenced; null when there is none.
GstElement *picture_taker(GstElement *sink);

// The size an event says `window` now has, for the next redraw; the last
// one noted counts.
void note_window_size(GstGLWindow *window, guint width, guint height);

// Draws the picture again, at the size last noted if one was since the last
// redraw, else laid out afresh at the window's size when `relayout` asks
// for it. On the window's GL thread, while `taker` is between pictures;
// when it is at one, a moment later. Not waited for, and holding neither:
// a window or sink gone meanwhile, or a window whose GL thread has ended,
// drops it.
void redraw_on_gl_thread(GstGLWindow *window, GstElement *taker, bool relayout);

} // namespace qvn
