// Where the instance socket and its lock live: a folder that can hold a
// socket, the user's alone.
#pragma once

#include <QString>

namespace platform {

// The socket's full path: "vireo-instance" in the runtime folder
// ($XDG_RUNTIME_DIR), or, where that is no folder the user can write, is
// read-only or too long a path for a socket, in "vireo-<uid>" under the
// temporary folder, made with mode 0700 and used only when it is the user's
// own and nobody else's. Empty when neither works, with the reason in `why`.
QString InstanceServerPath(QString *why = nullptr);

} // namespace platform
