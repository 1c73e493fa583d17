#include "Application.h"

namespace platform {

TVireoApplication::TVireoApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool TVireoApplication::notify(QObject *receiver, QEvent *event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        if (OnException) {
            try {
                OnException(receiver, std::current_exception());
            } catch (...) {
            }
        }
        return false;
    }
}

} // namespace platform
