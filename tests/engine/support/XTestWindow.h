// A real X11 window owned by a test, for handing to the engine's video sink.
// Include after the test framework: Xlib's macros clash with it.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>

struct XWindow {
    Display *display = nullptr;
    Window window = 0;
    static int ignore_errors(Display *, XErrorEvent *) { return 0; }
    XWindow(int width, int height) {
        XSetErrorHandler(ignore_errors);
        display = XOpenDisplay(nullptr);
        if (!display)
            return;
        const int screen = DefaultScreen(display);
        // Away from the origin, where a stray top-level window of the sink would open.
        window = XCreateSimpleWindow(display, RootWindow(display, screen), 200, 150, width,
                                     height,
                                     0, BlackPixel(display, screen),
                                     BlackPixel(display, screen));
        // Tests run side by side on one X server, their windows in the same
        // place: kept off screen, what a window shows is its own, whatever
        // lies over it on the screen.
        int event_base = 0, error_base = 0;
        if (XCompositeQueryExtension(display, &event_base, &error_base))
            XCompositeRedirectWindow(display, window, CompositeRedirectAutomatic);
        XMapWindow(display, window);
        XSync(display, False);
    }
    ~XWindow() {
        if (!display)
            return;
        XDestroyWindow(display, window);
        XCloseDisplay(display);
    }
    // The one window made inside this one (the sink's drawing surface), or 0
    // while there is none or more than one.
    Window only_child() const {
        Window root, parent, *kids = nullptr;
        unsigned n = 0;
        Window child = 0;
        if (XQueryTree(display, window, &root, &parent, &kids, &n) && kids) {
            if (n == 1)
                child = kids[0];
            XFree(kids);
        }
        return child;
    }
    // Windows made inside this one (the sink's drawing surface).
    unsigned children() {
        Window root, parent, *kids = nullptr;
        unsigned n = 0;
        if (XQueryTree(display, window, &root, &parent, &kids, &n) && kids)
            XFree(kids);
        return n;
    }
    // The events any client selects on the windows made inside this one.
    long children_event_masks() {
        Window root, parent, *kids = nullptr;
        unsigned n = 0;
        long masks = 0;
        if (!XQueryTree(display, window, &root, &parent, &kids, &n) || !kids)
            return 0;
        for (unsigned i = 0; i < n; ++i) {
            XWindowAttributes a;
            if (XGetWindowAttributes(display, kids[i], &a))
                masks |= a.all_event_masks;
        }
        XFree(kids);
        return masks;
    }
    // Pixels that are not black in the window as it shows on the screen
    // (the sink draws into a child window of its own).
    int lit_pixels() {
        XWindowAttributes a;
        if (!XGetWindowAttributes(display, window, &a))
            return 0;
        XImage *img = XGetImage(display, window, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
        if (!img)
            return 0;
        int lit = 0;
        for (int y = 0; y < a.height; y += 4)
            for (int x = 0; x < a.width; x += 4)
                lit += (XGetPixel(img, x, y) & 0xFFFFFF) != 0;
        XDestroyImage(img);
        return lit;
    }
};
