// What the window shows of the update check (TUpdateCheck): the update notice
// and the closing a second after it.
#include "uPlayerMain.h"

#include "UIThread.h"
#include "uZOLTUtils.h"
#include "uZOLTVars.h"

#include <QApplication>
#include <QTimer>

void TFrmVireoMain::StartUpdateCheck() {
    TUpdateCheck::TWindow window;
    window.context = this;
    window.notice = [this](const std::atomic<bool> &abort) { return ShowUpdateNotice(abort); };
    window.close = [this] { CloseAfterUpdateNotice(); };
    FUpdateCheck.Start(FNetHosts, FCurrVersion, std::move(window));
}

uint32_t TFrmVireoMain::ShowUpdateNotice(const std::atomic<bool> &abort) {
    // The texts may be replaced by a language load on the user-interface
    // thread: a copy taken there is whole.
    QString title, text, ok, cancel;
    platform::Synchronize([&] {
        title = GMessageUpdateTitle;
        text = GMessageUpdateText;
        ok = GMessageOKBtn;
        cancel = GMessageCancelBtn;
    });
    if (abort.load())
        return 1;
    // The notice blocks no window: the player goes on while it is up, and a
    // quit meanwhile takes it down. It stays above the window it belongs to.
    return ShowMessageCF(title, text, ok, cancel, 10.0, &abort, this);
}

void TFrmVireoMain::CloseAfterUpdateNotice() {
    // A modal dialog (the open dialog, say) runs a loop of its own: it is
    // closed first and the window after it, so the tear-down never runs
    // under the dialog.
    if (QWidget *modal = QApplication::activeModalWidget()) {
        modal->close();
        QTimer::singleShot(50, this, [this] { CloseAfterUpdateNotice(); });
        return;
    }
    close();
}
