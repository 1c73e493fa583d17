// An alert that answers by itself when nobody does in time, and blocks none of
// the application's windows while it is up.
#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>

class QMessageBox;
class QWidget;

namespace platform {

enum : uint32_t { AlertDefault = 0, AlertAlternate = 1, AlertCancelled = 3 };

// User-interface thread only. Shows `message` under `title` with a default
// and (when not empty) an alternate button, and returns at once; after
// `timeoutSec` seconds the alert closes itself. `answered` runs once, on this
// thread, with AlertDefault, AlertAlternate or AlertCancelled (time-out or
// closed without a button); the alert then deletes itself. With an `owner`
// window the alert is its dialog: the window manager keeps it above the owner,
// and it goes with the owner.
QMessageBox *OpenTimedAlert(const QString &title, const QString &message,
                            const QString &defaultButton, const QString &alternateButton,
                            double timeoutSec, std::function<void(uint32_t)> answered,
                            QWidget *owner = nullptr);

// Any thread: shows the alert on the user-interface thread and returns its
// answer. A worker waits for it, the user-interface thread goes on serving
// every window meanwhile; when `abort` is raised, the worker takes the alert
// down itself and has AlertCancelled. `owner` as for OpenTimedAlert; it is
// only touched on the user-interface thread.
uint32_t ShowTimedAlert(const QString &title, const QString &message, const QString &defaultButton,
                        const QString &alternateButton, double timeoutSec,
                        const std::atomic<bool> *abort = nullptr, QWidget *owner = nullptr);

} // namespace platform
