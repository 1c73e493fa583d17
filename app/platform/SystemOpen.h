// Hands an address or a file to the desktop's default handler.
#pragma once

#include <QString>

namespace platform {

// Starts the desktop opener with `target` as its only argument, detached and
// without a shell, and returns at once; its status is ignored.
void OpenWithSystem(const QString &target);

} // namespace platform
