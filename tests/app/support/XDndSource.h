// Files dragged from another program and dropped, as a file manager does it:
// an X client of its own that speaks the XDND protocol with "text/uri-list"
// to the window under the pointer.
#pragma once

#include <QPoint>
#include <QStringList>

struct _XDisplay;

namespace apptest {

class XDndSource {
public:
    XDndSource();
    ~XDndSource();
    XDndSource(const XDndSource &) = delete;
    XDndSource &operator=(const XDndSource &) = delete;

    bool ok() const { return d_ != nullptr; }

    enum class Result { Finished, Refused, NoTarget, TimedOut };
    // Drags `files` (local paths) to the global point `at` with the copy
    // action and drops them there; the Qt events of this process are served
    // meanwhile. Finished when the target accepted the drop and said it has
    // finished with it.
    Result drop(const QStringList &files, QPoint at);

private:
    // The protocol itself, on the source's own thread.
    Result run(QPoint at);
    // The outermost window at `at` that says it takes XDND drops, or 0.
    unsigned long targetAt(QPoint at) const;
    // Serves the selection requests of the target until a client message of
    // type `type` arrives for the source window; false after the time-out.
    bool awaitMessage(unsigned long type, long data[5]);
    void send(unsigned long target, unsigned long type, const long data[5]);

    _XDisplay *d_;
    unsigned long window_ = 0;
    QByteArray uriList_;
};

} // namespace apptest
