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
    XTestFakeMotionEvent(d_, -1, global.x(), global.y(), CurrentTime);
    XFlush(d_);
}

void XInput::button(unsigned number, bool press) {
    XTestFakeButtonEvent(d_, number, press, CurrentTime);
    XFlush(d_);
}

void XInput::click(QPoint global, unsigned number) {
    moveTo(global);
    QTest::qWait(50);
    button(number, true);
    button(number, false);
}

void XInput::key(unsigned long keysym, bool shift, bool control) {
    const KeyCode shiftCode = XKeysymToKeycode(d_, XK_Shift_L);
    const KeyCode controlCode = XKeysymToKeycode(d_, XK_Control_L);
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

QPoint XInput::framePosition(unsigned long id) const {
    // The outermost ancestor below the root is the manager's frame.
    Window window = static_cast<Window>(id);
    for (;;) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(d_, window, &root, &parent, &children, &count))
            break;
        if (children)
            XFree(children);
        if (parent == root || parent == 0)
            break;
        window = parent;
    }
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(d_, window, DefaultRootWindow(d_), 0, 0, &x, &y, &child);
    return QPoint(x, y);
}

} // namespace apptest
