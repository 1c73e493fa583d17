/*
 * Gives input through the XTest extension on an X connection of its own and asks the server where
 * windows lie and how they are stacked. Each input call flushes, so its events reach the server at
 * once rather than staying in Xlib's buffer. The window queries climb from a window to its
 * ancestor that is a child of the root, so positions and stacking follow the window manager's
 * frames. Every call other than ok uses d_ without checking it, so ok must be true first.
 */
#include "XInput.h"

#include <QTest>

// After Qt: Xlib's macros clash with it.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace apptest {

XInput::XInput() : d_(XOpenDisplay(nullptr)) {}

XInput::~XInput() {
    if (d_)
        XCloseDisplay(d_);
}

void XInput::moveTo(QPoint global) {
    // Screen -1 makes XTest use the current screen.
    XTestFakeMotionEvent(d_, -1, global.x(), global.y(), CurrentTime);
    XFlush(d_);
}

void XInput::button(unsigned number, bool press) {
    XTestFakeButtonEvent(d_, number, press, CurrentTime);
    XFlush(d_);
}

void XInput::click(QPoint global, unsigned number) {
    moveTo(global);
    // qWait serves Qt events for 50 ms, so the move is handled before the press.
    QTest::qWait(50);
    button(number, true);
    button(number, false);
}

void XInput::key(unsigned long keysym, bool shift, bool control) {
    const KeyCode shiftCode = XKeysymToKeycode(d_, XK_Shift_L);
    const KeyCode controlCode = XKeysymToKeycode(d_, XK_Control_L);
    // The modifiers go down before the key and come up after it in reverse order: Shift down,
    // Control down, the key down and up, Control up, Shift up.
    if (shift)
        XTestFakeKeyEvent(d_, shiftCode, True, CurrentTime);
    if (control)
        XTestFakeKeyEvent(d_, controlCode, True, CurrentTime);
    const KeyCode code = XKeysymToKeycode(d_, keysym);
    XTestFakeKeyEvent(d_, code, True, CurrentTime);
    XTestFakeKeyEvent(d_, code, False, CurrentTime);
    if (control)
        XTestFakeKeyEvent(d_, controlCode, False, CurrentTime);
    if (shift)
        XTestFakeKeyEvent(d_, shiftCode, False, CurrentTime);
    XFlush(d_);
}

unsigned long XInput::frameOf(unsigned long id) const {
    Window window = static_cast<Window>(id);
    for (;;) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        // A failed query ends the climb at the last window reached.
        if (!XQueryTree(d_, window, &root, &parent, &children, &count))
            break;
        if (children)
            XFree(children);
        // A window whose parent is already the root is returned as it is.
        if (parent == root || parent == 0)
            break;
        window = parent;
    }
    return window;
}

QPoint XInput::framePosition(unsigned long id) const {
    const Window window = frameOf(id);
    int x = 0, y = 0;
    Window child;
    // The frame's origin (0, 0) translated into root coordinates is its top-left corner on the
    // screen.
    XTranslateCoordinates(d_, window, DefaultRootWindow(d_), 0, 0, &x, &y, &child);
    return QPoint(x, y);
}

bool XInput::stackedAbove(unsigned long upper, unsigned long lower) const {
    const Window top = frameOf(upper), bottom = frameOf(lower);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d_, DefaultRootWindow(d_), &root, &parent, &children, &count))
        return false;
    // The root's children come bottom first.
    int topIndex = -1, bottomIndex = -1;
    for (unsigned i = 0; i < count; ++i) {
        if (children[i] == top)
            topIndex = static_cast<int>(i);
        if (children[i] == bottom)
            bottomIndex = static_cast<int>(i);
    }
    if (children)
        XFree(children);
    // Both frames have to be among the root's children; a higher index means higher in the stack.
    return topIndex >= 0 && bottomIndex >= 0 && topIndex > bottomIndex;
}

} // namespace apptest
