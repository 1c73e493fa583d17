// Real input through the X server, as a user's keyboard and mouse give it.
// Include after the test framework and Qt: Xlib's macros clash with both.
#pragma once

#include <QPoint>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace apptest {

class XInput {
public:
    XInput() : d_(XOpenDisplay(nullptr)) {}
    ~XInput() {
        if (d_)
            XCloseDisplay(d_);
    }
    void moveTo(QPoint global) {
        XTestFakeMotionEvent(d_, -1, global.x(), global.y(), CurrentTime);
        XFlush(d_);
    }
    void button(unsigned number, bool press) {
        XTestFakeButtonEvent(d_, number, press, CurrentTime);
        XFlush(d_);
    }
    void click(QPoint global, unsigned number = 1) {
        moveTo(global);
        QTest::qWait(50);
        button(number, true);
        button(number, false);
    }
    // One press and release of `keysym` with the modifiers held around it.
    void key(KeySym keysym, bool shift = false, bool control = false) {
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
    bool ok() const { return d_ != nullptr; }

private:
    Display *d_;
};

} // namespace apptest
