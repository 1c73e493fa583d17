/*
 * Decides before the toolkit starts whether it can run on X11, and returns one line saying what is
 * missing, or an empty string. The platform choice comes from the arguments or QT_QPA_PLATFORM,
 * and DISPLAY must be set and reachable. Only when nothing chose a platform is "-platform xcb"
 * added, to a copied argument list.
 */
#include "WindowSystem.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform {

namespace {

std::string Environment(const char *name) {
    const char *value = std::getenv(name);
    return value ? value : "";
}

// The platform the user chose: the toolkit's own argument ("-platform" or
// "--platform"), which wins over its environment variable.
std::string ChosenPlatform(int argc, char **argv) {
    // A "-platform" given as the last argument has no value and is skipped, and the first match
    // wins: {"player", "-platform", "xcb"} gives "xcb".
    for (int i = 1; i + 1 < argc; ++i)
        if (!std::strcmp(argv[i], "-platform") || !std::strcmp(argv[i], "--platform"))
            return argv[i + 1];
    return Environment("QT_QPA_PLATFORM");
}

// The toolkit tries the entries of a list in order ("wayland;xcb"), each
// with its options after a colon.
std::string FirstPlatformName(const std::string &choice) {
    // "xcb:opt;wayland" gives "xcb". A choice without ";" or ":" stays whole, because npos as a
    // length takes the rest.
    return choice.substr(0, choice.find_first_of(";:"));
}

bool ReachesX(const std::string &display) {
    xcb_connection_t *connection = xcb_connect(display.c_str(), nullptr);
    // The error is read from the returned connection, which is disconnected in either case.
    const bool reached = !xcb_connection_has_error(connection);
    xcb_disconnect(connection);
    return reached;
}

} // namespace

std::string UseX11Platform(int &argc, char **&argv) {
    const std::string chosen = ChosenPlatform(argc, argv);
    // A platform other than xcb that the user chose is refused, not overridden.
    if (!chosen.empty() && FirstPlatformName(chosen) != "xcb")
        return "the video needs X11 windows, and the chosen Qt platform \"" + chosen +
               "\" has none; start the player with QT_QPA_PLATFORM=xcb";
    const std::string display = Environment("DISPLAY");
    if (display.empty())
        return Environment("WAYLAND_DISPLAY").empty()
                   ? "no X display: DISPLAY is not set"
                   : "no X display: this Wayland session has no XWayland (DISPLAY is not "
                     "set), and the video needs X11 windows";
    if (!ReachesX(display))
        return "no X display: cannot reach DISPLAY=" + display;
    // The user already chose xcb, so argv is left as it is.
    if (!chosen.empty())
        return "";
    // Static, so the pointers handed back in argv outlive this call. The program's own strings are
    // shared, and the closing nullptr keeps argv[argc] null.
    static std::vector<char *> arguments;
    static char platform[] = "-platform", xcb[] = "xcb";
    arguments.assign(argv, argv + argc);
    arguments.push_back(platform);
    arguments.push_back(xcb);
    arguments.push_back(nullptr);
    // The nullptr is not counted: with 2 arguments plus 2 added, the size is 5 and argc is 4.
    argc = static_cast<int>(arguments.size()) - 1;
    argv = arguments.data();
    return "";
}

} // namespace platform
