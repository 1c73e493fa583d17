// A modal alert that answers by itself when nobody does in time.
#pragma once

#include <QString>

#include <cstdint>

namespace platform {

enum : uint32_t { AlertDefault = 0, AlertAlternate = 1, AlertCancelled = 3 };

// User-interface thread only. Shows `message` under `title` with a default
// and (when not empty) an alternate button; after `timeoutSec` seconds the
// alert closes itself. Returns AlertDefault, AlertAlternate or AlertCancelled
// (time-out or closed without a button).
uint32_t ShowTimedAlert(const QString &title, const QString &message, const QString &defaultButton,
                        const QString &alternateButton, double timeoutSec);

} // namespace platform
