// The display-sleep assertion held while a file plays, over the session bus's
// screen saver service.
#pragma once

#include <QString>

#include <cstdint>

namespace platform {

// Asks the screen saver service to keep the display awake for `application`
// with `reason`. Returns the service's cookie for ScreenSaverUnInhibit, or 0
// when there is no session bus, no such service, or it fails or does not
// answer within a second. User-interface thread.
uint32_t ScreenSaverInhibit(const QString &application, const QString &reason);

// Releases what ScreenSaverInhibit returned; nothing for 0. Waits at most a
// second for the service.
void ScreenSaverUnInhibit(uint32_t cookie);

} // namespace platform
