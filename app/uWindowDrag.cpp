/*
 * Moves the window once a held drag passes the drag distance: by the window manager when it takes
 * the move, otherwise directly.
 */
#include "uWindowDrag.h"

#include "WindowMove.h"

#include <QApplication>
#include <QWidget>

void TWindowDrag::Follow(QWidget *window, QPoint globalPos) {
    if (!FDragging) {
        if ((globalPos - FPress).manhattanLength() < QApplication::startDragDistance())
            return;
        if (platform::StartWindowMove(window->windowHandle(), FPress)) {
            FArmed = false;
            return;
        }
        FDragging = true;
        FOffset = FPress - window->frameGeometry().topLeft();
    }
    window->move(globalPos - FOffset);
}
