/*
 * A thread of the pinger's own, on an X connection of its own, looks for the process's viewable
 * top-level window by _NET_WM_PID. It sends that window one ping at a time and records each round
 * trip. The owning thread reads only atomics. waitingSinceMs_ holds -1 between pings and the send
 * time while a ping is out, which lets Longest count a window that has stopped answering while it
 * is still waiting. The destructor sets stop_ and joins the thread. Run checks stop_ every 20 ms
 * while it looks for a window and every 100 ms while it waits for an answer.
 */
#include "WindowPing.h"

#include <algorithm>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

namespace apptest {

namespace {

// The steady clock, so a change of the wall clock cannot distort a round trip.
long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Waits up to `ms` for the answer to ping `serial`; false on time-out.
bool AwaitAnswer(Display *display, Atom ping, long serial, int ms) {
    const long long until = NowMs() + ms;
    for (;;) {
        // Every queued event is drained; any event that is not this ping's answer, such as the
        // root's structure events, is thrown away.
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            // Matching the serial as well as the atom keeps a late answer to an earlier ping from
            // counting for the current one.
            if (event.type == ClientMessage &&
                static_cast<Atom>(event.xclient.data.l[0]) == ping &&
                event.xclient.data.l[1] == serial)
                return true;
        }
        const long long left = until - NowMs();
        if (left <= 0)
            return false;
        pollfd p{ConnectionNumber(display), POLLIN, 0};
        // The wait sleeps on the connection's socket for at most 50 ms at a time, or for what is
        // left: with 30 ms left, it polls for 30.
        poll(&p, 1, static_cast<int>(std::min(left, 50LL)));
    }
}

} // namespace

unsigned long ShownWindowOf(Display *display, pid_t pid) {
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return 0;
    Window found = 0;
    // Counting down visits the root's children from the top of the stack, so the topmost match
    // wins, and the loop ends at the first match.
    for (unsigned i = count; i-- > 0 && !found;) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display, children[i], &attributes) ||
            attributes.map_state != IsViewable)
            continue;
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char *data = nullptr;
        // Only one 32-bit CARDINAL is read; Xlib hands format-32 items back as longs, which is why
        // it is read as unsigned long.
        if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type,
                               &format, &items, &after, &data) == Success &&
            data && items == 1 && format == 32 &&
            static_cast<pid_t>(*reinterpret_cast<unsigned long *>(data)) == pid)
            found = children[i];
        // Data is freed for every child, whether or not the checks above passed.
        if (data)
            XFree(data);
    }
    if (children)
        XFree(children);
    return found;
}


// thread_ is the last member, so the thread starts only after pid_ and the atomics are
// initialised.
WindowPinger::WindowPinger(pid_t pid) : pid_(pid), thread_([this] { Run(); }) {}

WindowPinger::~WindowPinger() {
    stop_ = true;
    thread_.join();
}

// For example, with 40 ms as the longest answered and a ping waiting for 300 ms, the result is
// 300.
std::chrono::milliseconds WindowPinger::Longest() const {
    long long longest = longestMs_.load();
    const long long since = waitingSinceMs_.load();
    if (since >= 0)
        longest = std::max(longest, NowMs() - since);
    return std::chrono::milliseconds(longest);
}

void WindowPinger::Run() {
    // A window that goes between two questions about it is an error the
    // default handler would end the process for.
    XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
    Display *display = XOpenDisplay(nullptr);
    // Without a display the thread ends at once, and Answered stays 0.
    if (!display)
        return;
    const Window root = DefaultRootWindow(display);
    // The toolkit sends the answer to the root, for those who listen to the
    // root's structure or redirect its substructure.
    XSelectInput(display, root, StructureNotifyMask);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
    Window window = 0;
    long serial = 0;
    while (!stop_) {
        if (!window) {
            window = ShownWindowOf(display, pid_);
            if (!window) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
        }
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(ping);
        // A new serial for each ping ties each answer to one send.
        event.xclient.data.l[1] = ++serial;
        // The window goes in the third slot, where the answer carries it back.
        event.xclient.data.l[2] = static_cast<long>(window);
        const long long sent = NowMs();
        // This is set before the send, so Longest counts from the send even before the wait
        // begins.
        waitingSinceMs_ = sent;
        XSendEvent(display, window, False, NoEventMask, &event);
        XFlush(display);
        // A process that has gone answers no more: its window is looked
        // for again, and the wait does not count.
        while (!stop_ && !AwaitAnswer(display, ping, serial, 100)) {
            // Every 100 ms without an answer, the window is checked again; once it is gone, window
            // is cleared so that the next turn searches anew.
            if (!ShownWindowOf(display, pid_)) {
                window = 0;
                break;
            }
        }
        // Cleared after every outcome, so a lost window or a stop leaves no pending wait behind
        // for Longest.
        waitingSinceMs_ = -1;
        if (!window || stop_)
            continue;
        const long long roundTrip = NowMs() - sent;
        // Only this thread writes longestMs_, so the separate load and store cannot lose an
        // update.
        longestMs_ = std::max(longestMs_.load(), roundTrip);
        ++answered_;
        // A 5 ms pause between an answer and the next ping.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    XCloseDisplay(display);
}

} // namespace apptest
