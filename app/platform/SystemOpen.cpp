#include "SystemOpen.h"

#include <QProcess>

namespace platform {

void OpenWithSystem(const QString &target) {
    // Without a desktop session the opener waits for the browser it starts:
    // it runs on its own, so the caller never waits for it.
    QProcess::startDetached(QStringLiteral("xdg-open"), {target});
}

} // namespace platform
