// Folders the player keeps its files in.
#pragma once

#include <QString>

namespace platform {

// The user's configuration folder ($XDG_CONFIG_HOME when absolute, else
// $HOME/.config), no trailing "/"; empty when there is none.
QString UserConfigFolder();
// The folder of the running executable, no trailing "/".
QString ExecutableFolder();

} // namespace platform
