// The window system the toolkit runs on. The video output draws into the
// view's native window as an X11 window, so the toolkit takes its X11
// platform, also in a Wayland session (through XWayland), unless the user
// chose a platform.
#pragma once

#include <string>

namespace platform {

// The toolkit's arguments: the program's own, and the X11 platform asked
// for when neither the arguments nor QT_QPA_PLATFORM name one. Asked for
// here rather than in the environment, so the programs the player starts
// choose their own. On success `argv` is replaced by a list that lives as
// long as the process; otherwise the result says what is missing, in one
// line, and the toolkit must not start: it would abort.
std::string UseX11Platform(int &argc, char **&argv);

} // namespace platform
