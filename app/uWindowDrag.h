// Moving the main window by a drag on its media area.
#pragma once

#include <QPoint>

class QWidget;

// A left press on the media area arms the drag until it is released: the
// window moves only once the pointer has travelled the drag distance with the
// button held. A click is no drag: handed to the window manager at the press,
// a tap whose release comes before the manager's grab leaves the window stuck
// to the pointer.
class TWindowDrag {
public:
    void Press(QPoint globalPos) {
        FArmed = true;
        FDragging = false;
        FPress = globalPos;
    }
    void Release() {
        FArmed = false;
        FDragging = false;
    }
    bool Armed() const { return FArmed; }
    // A pointer move with the button held: the window manager moves `window`
    // from the press on, as by its title bar; without one the window follows
    // the pointer's travel here.
    void Follow(QWidget *window, QPoint globalPos);

private:
    bool FArmed = false;
    QPoint FPress;
    bool FDragging = false;
    QPoint FOffset;
};
