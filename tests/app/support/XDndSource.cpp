/*
 * Plays the source side of an XDND drag on an X connection of its own. It finds the XdndAware
 * window under the point, takes XdndSelection with a hidden window, sends Enter and Position and
 * waits for Status, then sends Drop and waits for Finished. drop builds the uri-list and runs the
 * protocol on a worker thread, while the calling thread keeps serving Qt events so that a target
 * in this process can answer. Whenever the source waits for a message, it also answers the
 * target's selection requests from uriList_. uriList_ is written before the thread starts.
 */
#include "XDndSource.h"

#include "WaitFor.h"

#include <QUrl>

#include <atomic>
#include <chrono>
#include <thread>

// After Qt: Xlib's macros clash with it.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace apptest {

namespace {

// The XDND version, sent in the top byte of XdndEnter's second item.
constexpr long cXdndVersion = 5;

// With only_if_exists False, the atom is created when the server does not know it yet.
Atom A(Display *d, const char *name) { return XInternAtom(d, name, False); }

} // namespace

XDndSource::XDndSource() : d_(XOpenDisplay(nullptr)) {
    if (!d_)
        return;
    // The source's own window: never shown, it owns the selection the
    // dropped data is read from and receives the target's answers.
    window_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), -10, -10, 1, 1, 0, 0, 0);
    XFlush(d_);
}

XDndSource::~XDndSource() {
    if (!d_)
        return;
    XDestroyWindow(d_, window_);
    XCloseDisplay(d_);
}

// Descends from the root. Each turn asks which child of `current` holds the point and stops at the
// first window that carries an XdndAware property of any type.
unsigned long XDndSource::targetAt(QPoint at) const {
    const Window root = DefaultRootWindow(d_);
    const Atom aware = A(d_, "XdndAware");
    Window current = root;
    for (;;) {
        int x = 0, y = 0;
        Window child = 0;
        // No child holds the point: a leaf was reached without finding a target, so the result is
        // 0.
        if (!XTranslateCoordinates(d_, root, current, at.x(), at.y(), &x, &y, &child) || !child)
            return 0;
        current = child;
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *value = nullptr;
        if (XGetWindowProperty(d_, current, aware, 0, 1, False, AnyPropertyType, &type, &format,
                               &count, &after, &value) == Success) {
            if (value)
                XFree(value);
            // The property is read only to learn whether it exists; type None means that it does
            // not.
            if (type != None)
                return current;
        }
    }
}

void XDndSource::send(unsigned long target, unsigned long type, const long data[5]) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.display = d_;
    event.xclient.window = target;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    for (int i = 0; i < 5; ++i)
        event.xclient.data.l[i] = data[i];
    // Each XDND message is a 32-bit client message of five longs, sent to the target window with
    // an empty event mask.
    XSendEvent(d_, target, False, NoEventMask, &event);
    XFlush(d_);
}

bool XDndSource::awaitMessage(unsigned long type, long data[5]) {
    const Atom uriList = A(d_, "text/uri-list");
    const Atom targets = A(d_, "TARGETS");
    // On the source's own thread: its pause is a plain sleep.
    const auto arrived = [&] {
        // Returns at the first matching message for the source window; events behind it stay
        // queued for the next wait.
        while (XPending(d_)) {
            XEvent event;
            XNextEvent(d_, &event);
            if (event.type == ClientMessage && event.xclient.window == window_ &&
                event.xclient.message_type == type) {
                for (int i = 0; i < 5; ++i)
                    data[i] = event.xclient.data.l[i];
                return true;
            }
            if (event.type != SelectionRequest)
                continue;
            const XSelectionRequestEvent &request = event.xselectionrequest;
            // A requestor that names no property gets the data in a property named after the
            // target, as the ICCCM allows.
            const Atom property = request.property != None ? request.property : request.target;
            XEvent reply{};
            reply.xselection.type = SelectionNotify;
            reply.xselection.display = d_;
            reply.xselection.requestor = request.requestor;
            reply.xselection.selection = request.selection;
            reply.xselection.target = request.target;
            reply.xselection.time = request.time;
            reply.xselection.property = property;
            // The uri-list goes as 8-bit data of type text/uri-list.
            if (request.target == uriList) {
                XChangeProperty(d_, request.requestor, property, uriList, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char *>(uriList_.constData()),
                                static_cast<int>(uriList_.size()));
            } else if (request.target == targets) {
                const Atom offered[] = {targets, uriList};
                // TARGETS is answered with the two atoms on offer, of type ATOM.
                XChangeProperty(d_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char *>(offered), 2);
            } else {
                // A property of None in the notify tells the requestor that this target is
                // refused.
                reply.xselection.property = None;
            }
            // A notify goes out for every request, refused ones included, so no requestor is left
            // waiting.
            XSendEvent(d_, request.requestor, False, NoEventMask, &reply);
            XFlush(d_);
        }
        return false;
    };
    // The source waits at most 30 s for each message.
    return testsupport::WaitFor(arrived, std::chrono::seconds(30), testsupport::Sleep);
}

XDndSource::Result XDndSource::drop(const QStringList &files, QPoint at) {
    uriList_.clear();
    for (const QString &file : files)
        uriList_ += QUrl::fromLocalFile(file).toEncoded() + "\r\n";
    // The target asks for the data while it handles the drop and waits for
    // the answer: the source answers from a thread of its own, as another
    // program would, while this one serves the target's events.
    std::atomic<bool> done{false};
    Result result = Result::TimedOut;
    std::thread source([&] {
        result = run(at);
        done = true;
    });
    // Qt events are served for up to 90 s or until run ends; join then waits for the thread in
    // either case.
    testsupport::WaitFor([&] { return done.load(); }, std::chrono::seconds(90));
    source.join();
    return result;
}

XDndSource::Result XDndSource::run(QPoint at) {
    const Window target = targetAt(at);
    if (!target)
        return Result::NoTarget;
    // Owning XdndSelection sends the target's requests for the data to window_ as SelectionRequest
    // events, which awaitMessage answers.
    XSetSelectionOwner(d_, A(d_, "XdndSelection"), window_, CurrentTime);

    // 5 << 24 puts version 5 in the top byte (0x05000000); bit 0 is clear, so the types are the
    // ones listed in the later items, here text/uri-list alone.
    const long enter[5] = {static_cast<long>(window_), cXdndVersion << 24,
                           static_cast<long>(A(d_, "text/uri-list")), 0, 0};
    send(target, A(d_, "XdndEnter"), enter);
    // The point is packed with x in the high 16 bits and y in the low 16: (300, 200) becomes
    // 0x012C00C8.
    const long position[5] = {static_cast<long>(window_), 0, (at.x() << 16) | at.y(),
                              CurrentTime, static_cast<long>(A(d_, "XdndActionCopy"))};
    send(target, A(d_, "XdndPosition"), position);
    long status[5] = {};
    if (!awaitMessage(A(d_, "XdndStatus"), status))
        return Result::TimedOut;
    // Bit 0 of XdndStatus's second item says whether the target will take the drop; when it is
    // clear, XdndLeave ends the drag.
    if (!(status[1] & 1)) {
        const long leave[5] = {static_cast<long>(window_), 0, 0, 0, 0};
        send(target, A(d_, "XdndLeave"), leave);
        return Result::Refused;
    }
    const long dropped[5] = {static_cast<long>(window_), 0, CurrentTime, 0, 0};
    send(target, A(d_, "XdndDrop"), dropped);
    long finished[5] = {};
    if (!awaitMessage(A(d_, "XdndFinished"), finished))
        return Result::TimedOut;
    // Version 5 says in bit 0 whether the target took the drop.
    return (finished[1] & 1) ? Result::Finished : Result::Refused;
}

} // namespace apptest
