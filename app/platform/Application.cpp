#include "Application.h"

#include <malloc.h>

#include <cstdlib>

namespace platform {

namespace {

// The C library gives every thread that allocates while the others hold their
// arenas an arena of its own, up to eight per core, and an arena keeps what it
// once held. Each playback brings new threads (streaming, decoding, the GL
// context's), so a long play list left the process holding ever more freed
// memory. Two arenas keep it level; playback's CPU time and dropped frames
// stay within their spread from run to run (its large buffers come from
// pools). Set before the toolkit starts its first thread; a limit the user
// set in the environment stays.
int &WithFewAllocatorArenas(int &argc) {
    if (!std::getenv("MALLOC_ARENA_MAX"))
        mallopt(M_ARENA_MAX, 2);
    return argc;
}

} // namespace

TVireoApplication::TVireoApplication(int &argc, char **argv)
    : QApplication(WithFewAllocatorArenas(argc), argv) {}

bool TVireoApplication::notify(QObject *receiver, QEvent *event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        if (OnException) {
            try {
                OnException(receiver, std::current_exception());
            } catch (...) {
            }
        }
        return false;
    }
}

} // namespace platform
