#pragma once

#include <QPoint>

class QWindow;

namespace platform {

// Hands a move of the top-level `window` to the window manager, as a press on
// its title bar at `pressedAt` (global) would, with the left button held. The
// manager then moves the window by the pointer's travel from that point.
// False when there is no window manager that moves windows on request.
bool StartWindowMove(QWindow *window, QPoint pressedAt);

} // namespace platform
