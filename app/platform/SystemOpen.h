// Hands an address or a file to the desktop's default handler.
#pragma once

#include <QString>

namespace platform {

// Runs the desktop opener with `target` as its only argument (no shell is
// involved) and waits until it returns; its status is ignored.
void OpenWithSystem(const QString &target);

} // namespace platform
