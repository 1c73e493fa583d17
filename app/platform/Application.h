// The application object: a QApplication whose event delivery hands every
// exception that no handler caught to one application-wide handler.
#pragma once

#include <QApplication>

#include <exception>

namespace platform {

class TVireoApplication : public QApplication {
public:
    using ExceptionHandler = void (*)(QObject *sender, std::exception_ptr error);

    TVireoApplication(int &argc, char **argv);

    // Receives what escaped an event handler; without one it is dropped too.
    ExceptionHandler OnException = nullptr;

    bool notify(QObject *receiver, QEvent *event) override;
};

} // namespace platform
