// The update check: once per run the version page of the maker's download
// server is read; a newer version there brings the update notice, and the
// window closes a second after it, whatever the answer.
#include "uPlayerMain.h"

#include "HttpClient.h"
#include "UIThread.h"
#include "uZOLTUtils.h"
#include "uZOLTVars.h"

#include <QApplication>
#include <QTimer>

namespace {

const char *const cVersionPage = "/QOR/Download/ZOLT/ZOLTVer_Mac.htm";
constexpr size_t cVersionPageHead = 64 * 1024;

} // namespace

void TFrmVireoMain::UpdateCheck(const std::atomic<bool> &abort) {
    const QByteArray url = "http://" + FNetHosts.downloadServer.toLatin1() + cVersionPage;
    // A longer page counts by its head: the version line is near the top.
    const platform::THttpResult page =
        platform::HttpGet(url, &abort, cVersionPageHead, platform::TLongBody::KeepHead);
    if (!page.ok || page.body.isEmpty())
        return;
    // The line the cut went through is not whole: its value could be short.
    const QByteArray head = page.cut ? page.body.left(page.body.lastIndexOf('\n') + 1) : page.body;
    if (ModuleCompareVersion(FCurrVersion, PageVersion(head)) != -1 || abort.load())
        return;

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
        return;
    // The notice blocks no window: the player goes on while it is up, and a
    // quit meanwhile takes it down. It stays above the window it belongs to.
    const uint32_t answer = ShowMessageCF(title, text, ok, cancel, 10.0, &abort, this);
    if (abort.load())
        return;
    if (answer == 0 && !FNetHosts.homePage.isEmpty())
        ShellExeOpen(QStringLiteral("http://") + FNetHosts.homePage + QStringLiteral("/"));
    FWorkers.Start([this](const std::atomic<bool> &stop) { UpdateCheckAfterClose(stop); });
}

void TFrmVireoMain::UpdateCheckAfterClose(const std::atomic<bool> &abort) {
    if (FWorkers.SleepOrAbort(1000) || abort.load())
        return;
    // Dropped with the window if that goes first.
    QMetaObject::invokeMethod(this, [this] { CloseAfterUpdateNotice(); }, Qt::QueuedConnection);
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

int TFrmVireoMain::WorkerCount() const { return FWorkers.Running(); }
