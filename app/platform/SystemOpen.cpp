#include "SystemOpen.h"

#include <QProcess>

namespace platform {

void OpenWithSystem(const QString &target) {
    QProcess::execute(QStringLiteral("xdg-open"), {target});
}

} // namespace platform
