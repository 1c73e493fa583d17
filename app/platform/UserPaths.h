// Folders the player keeps its files in.
#pragma once

#include <QString>

namespace platform {

// The user's configuration folder (XDG, ~/.config by default), no trailing "/".
QString UserConfigFolder();
// The folder of the running executable, no trailing "/".
QString ExecutableFolder();

} // namespace platform
