#pragma once

namespace platform {

// Waits until the display server has carried out every request this program
// has sent it, so a window just created exists for another connection (the
// video sink's). Unlike QGuiApplication::sync() it runs no queued event: a
// caller in the middle of starting a playback is never re-entered.
void SyncDisplay();

} // namespace platform
