#include "TimedAlert.h"

#include "UIThread.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace platform {

QMessageBox *OpenTimedAlert(const QString &title, const QString &message,
                            const QString &defaultButton, const QString &alternateButton,
                            double timeoutSec, std::function<void(uint32_t)> answered,
                            QWidget *owner) {
    // A window of its own would sink under the player at the player's next
    // click, and the player would then close with nothing on screen saying why.
    auto *box = new QMessageBox(QMessageBox::Information, title, message, QMessageBox::NoButton,
                                owner);
    box->setObjectName(QStringLiteral("TimedAlert"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Not modal: the player's windows, menus and keys stay in use under it.
    // Kept above its owner, it must not take the keyboard from it either: a
    // key meant for the player (Space to pause) would answer the notice.
    box->setWindowModality(Qt::NonModal);
    if (owner) {
        box->setAttribute(Qt::WA_ShowWithoutActivating);
        box->setWindowFlag(Qt::WindowDoesNotAcceptFocus);
    }
    QPushButton *ok = box->addButton(defaultButton, QMessageBox::AcceptRole);
    QPushButton *alternate = nullptr;
    if (!alternateButton.isEmpty()) {
        alternate = box->addButton(alternateButton, QMessageBox::RejectRole);
        box->setEscapeButton(alternate);
    }
    box->setDefaultButton(ok);

    auto *timer = new QTimer(box);
    timer->setSingleShot(true);
    auto timedOut = std::make_shared<bool>(false);
    QObject::connect(timer, &QTimer::timeout, box, [box, timedOut] {
        *timedOut = true;
        box->done(QDialog::Rejected);
    });
    if (timeoutSec > 0 && std::isfinite(timeoutSec))
        timer->start(static_cast<int>(std::min(timeoutSec * 1000.0, 2.0e9)));
    QObject::connect(box, &QDialog::finished, box,
                     [box, ok, alternate, timedOut, answered = std::move(answered)] {
                         uint32_t response = AlertCancelled;
                         if (!*timedOut && box->clickedButton() == ok)
                             response = AlertDefault;
                         else if (!*timedOut && alternate && box->clickedButton() == alternate)
                             response = AlertAlternate;
                         if (answered)
                             answered(response);
                     });
    box->show();
    return box;
}

uint32_t ShowTimedAlert(const QString &title, const QString &message, const QString &defaultButton,
                        const QString &alternateButton, double timeoutSec,
                        const std::atomic<bool> *abort, QWidget *owner) {
    struct TAnswer {
        std::mutex lock;
        std::condition_variable changed;
        bool done = false;
        uint32_t response = AlertCancelled;
    };
    auto answer = std::make_shared<TAnswer>();
    QPointer<QMessageBox> box;
    Synchronize([&] {
        box = OpenTimedAlert(title, message, defaultButton, alternateButton, timeoutSec,
                             [answer](uint32_t response) {
                                 {
                                     std::lock_guard guard(answer->lock);
                                     answer->done = true;
                                     answer->response = response;
                                 }
                                 answer->changed.notify_all();
                             },
                             owner);
    });

    const auto answered = [&] {
        std::lock_guard guard(answer->lock);
        return answer->done;
    };
    if (IsUIThread()) {
        while (!answered())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    } else {
        std::unique_lock guard(answer->lock);
        while (!answer->done && !(abort && abort->load())) {
            // The abort flag has no signal of its own: it is looked at often.
            answer->changed.wait_for(guard, std::chrono::milliseconds(50));
        }
        if (!answer->done) {
            guard.unlock();
            Synchronize([&] { delete box.data(); });
            return AlertCancelled;
        }
    }
    std::lock_guard guard(answer->lock);
    return answer->response;
}

} // namespace platform
