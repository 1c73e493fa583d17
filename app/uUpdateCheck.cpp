/*
 * Runs the update check on worker threads. Start copies the hosts, the version and the window
 * callbacks, then starts Check. Check reads the version page, shows the notice through the
 * window's callback and starts CloseAfterNotice, which queues the window's close on the context's
 * thread.
 */
#include "uUpdateCheck.h"

#include "HttpClient.h"
#include "uZOLTUtils.h"

#include <QObject>

namespace {

const char *const cVersionPage = "/QOR/Download/ZOLT/ZOLTVer_Mac.htm";
constexpr size_t cVersionPageHead = 64 * 1024;

} // namespace

void TUpdateCheck::Start(const TNetHosts &hosts, const QString &currentVersion, TWindow window) {
    if (hosts.downloadServer.isEmpty())
        return;
    FHosts = hosts;
    FCurrentVersion = currentVersion;
    FWindow = std::move(window);
    FWorkers.Start([this](const std::atomic<bool> &abort) { Check(abort); });
}

bool TUpdateCheck::NewerVersionOffered(const std::atomic<bool> &abort) const {
    const QByteArray url = "http://" + FHosts.downloadServer.toLatin1() + cVersionPage;
    // A longer page counts by its head: the version line is near the top.
    const platform::THttpResult page =
        platform::HttpGet(url, &abort, cVersionPageHead, platform::TLongBody::KeepHead);
    if (!page.ok || page.body.isEmpty())
        return false;
    // The line the cut went through is not whole: its value could be short.
    const QByteArray head = page.cut ? page.body.left(page.body.lastIndexOf('\n') + 1) : page.body;
    // Minus one means the current version is older: 2.1.0 against a page's 2.2 compares 1 below 2
    // in the second field.
    return ModuleCompareVersion(FCurrentVersion, PageVersion(head)) == -1;
}

void TUpdateCheck::Check(const std::atomic<bool> &abort) {
    if (!NewerVersionOffered(abort) || abort.load())
        return;
    const uint32_t answer = FWindow.notice(abort);
    if (abort.load())
        return;
    if (answer == 0 && !FHosts.homePage.isEmpty())
        ShellExeOpen(QStringLiteral("http://") + FHosts.homePage + QStringLiteral("/"));
    // Any answer, the default one or another, leads to the closing.
    FWorkers.Start([this](const std::atomic<bool> &stop) { CloseAfterNotice(stop); });
}

void TUpdateCheck::CloseAfterNotice(const std::atomic<bool> &abort) {
    if (FWorkers.SleepOrAbort(1000) || abort.load())
        return;
    QMetaObject::invokeMethod(FWindow.context, FWindow.close, Qt::QueuedConnection);
}
