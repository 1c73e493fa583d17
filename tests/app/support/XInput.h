// Real input through the X server, as a user's keyboard and mouse give it
// (the XTest extension). Real input moves the display's one pointer: the
// tests that use it run alone.
#pragma once

#include <QPoint>

struct _XDisplay;

namespace apptest {

class XInput {
public:
    XInput();
    ~XInput();
    XInput(const XInput &) = delete;
    XInput &operator=(const XInput &) = delete;

    bool ok() const { return d_ != nullptr; }
    void moveTo(QPoint global);
    void button(unsigned number, bool press);
    // Moves there, lets the move arrive, then presses and releases at once.
    void click(QPoint global, unsigned number = 1);
    // One press and release of `keysym` (an X keysym, XK_...) with the
    // modifiers held around it.
    void key(unsigned long keysym, bool shift = false, bool control = false);
    // Where the server has the top-left corner of window `id`'s frame, the
    // window manager's decoration included, on the screen.
    QPoint framePosition(unsigned long id) const;
    // True when the server stacks window `upper`'s frame above `lower`'s.
    bool stackedAbove(unsigned long upper, unsigned long lower) const;

private:
    // The outermost ancestor of `id` below the root: the manager's frame.
    unsigned long frameOf(unsigned long id) const;
    _XDisplay *d_;
};

} // namespace apptest
