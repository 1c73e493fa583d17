#include "TimedAlert.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <cmath>

namespace platform {

uint32_t ShowTimedAlert(const QString &title, const QString &message, const QString &defaultButton,
                        const QString &alternateButton, double timeoutSec) {
    QMessageBox box(QMessageBox::Information, title, message);
    box.setObjectName(QStringLiteral("TimedAlert"));
    QPushButton *ok = box.addButton(defaultButton, QMessageBox::AcceptRole);
    QPushButton *alternate = nullptr;
    if (!alternateButton.isEmpty()) {
        alternate = box.addButton(alternateButton, QMessageBox::RejectRole);
        box.setEscapeButton(alternate);
    }
    box.setDefaultButton(ok);

    bool timedOut = false;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &box, [&] {
        timedOut = true;
        box.done(QDialog::Rejected);
    });
    if (timeoutSec > 0 && std::isfinite(timeoutSec))
        timer.start(static_cast<int>(std::min(timeoutSec * 1000.0, 2.0e9)));
    box.exec();

    if (timedOut)
        return AlertCancelled;
    if (box.clickedButton() == ok)
        return AlertDefault;
    if (alternate && box.clickedButton() == alternate)
        return AlertAlternate;
    return AlertCancelled;
}

} // namespace platform
