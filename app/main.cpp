// The program's main block.
#include "Application.h"
#include "ApplicationDelegate.h"
#include "FileNames.h"
#include "InstanceChannel.h"
#include "InstancePath.h"
#include "SessionBus.h"
#include "uAboutBox.h"
#include "uMediaInfoView.h"
#include "uPlayerMain.h"
#include "WindowSystem.h"

#include <QFile>

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// The dark style; without it the default style stays.
void LoadStyle(QApplication &app) {
    try {
        QFile style(QStringLiteral(":/QORStyle"));
        if (style.open(QIODevice::ReadOnly))
            app.setStyleSheet(QString::fromUtf8(style.readAll()));
    } catch (...) {
    }
}

// How long a launch waits for the lock and for each answer of the player:
// a player that is busy starting a file, on a machine that is busy too,
// still answers well within it.
constexpr int cInstanceTimeoutMs = 10000;
// A live bus answers in milliseconds.
constexpr int cSessionBusTimeoutMs = 2000;

void Fail(const char *why) { std::fprintf(stderr, "Vireo: %s\n", why); }

} // namespace

int main(int argc, char **argv) {
    // A quit asked for while the program starts is kept for the event loop.
    platform::InstallQuitSignalHandlers();
    // Files named on the command line are the system's open-file requests.
    // A launch that hands them over builds nothing of the user interface: a
    // crowd of launches costs the display and the running player nothing.
    // Their names are taken as the bytes they are (the toolkit's reading of
    // the command line, through the locale, loses what is not UTF-8). The
    // toolkit's platform choice is the one option the player documents.
    QStringList files;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "-platform") || !std::strcmp(argv[i], "--platform")) {
            ++i;
            continue;
        }
        files.append(platform::AbsolutePath(platform::PathFromBytes(QByteArray(argv[i]))));
    }

    // One player per user and runtime folder: a launch that finds one hands
    // its files over and ends; the lock keeps two launches from both finding
    // nobody. Without a lock file the launch still looks for a player.
    QString noInstance;
    const QString instancePath = platform::InstanceServerPath(&noInstance);
    if (instancePath.isEmpty())
        Fail(qPrintable(QStringLiteral("one player cannot be kept, so this launch plays on its "
                                       "own: %1")
                            .arg(noInstance)));
    platform::TInstanceLock lock;
    switch (lock.Acquire(instancePath, cInstanceTimeoutMs, &platform::QuitSignalReceived)) {
    case platform::TInstanceLock::Interrupted:
        return 0;
    case platform::TInstanceLock::TimedOut:
        Fail("another launch of the player holds the instance lock and does not finish");
        return 1;
    case platform::TInstanceLock::Held:
    case platform::TInstanceLock::Unavailable:
        break;
    }
    switch (platform::HandOverToRunningInstance(instancePath, files, cInstanceTimeoutMs, &lock)) {
    case platform::THandOver::Delivered:
        return 0;
    case platform::THandOver::NoAnswer:
        Fail("the running player did not answer in time; its files were not handed over");
        return 1;
    case platform::THandOver::NoInstance:
        break;
    }

    // The menu bar stays in the window: a global menu would be asked of the
    // session bus. The toolkit's accessibility bridge asks it anyway, without
    // a time-out, so a bus that does not answer is left before the toolkit
    // starts.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
    const std::string noX11 = platform::UseX11Platform(argc, argv);
    if (!noX11.empty()) {
        Fail(noX11.c_str());
        return 1;
    }
    platform::LeaveASilentSessionBus(cSessionBusTimeoutMs);
    platform::TVireoApplication app(argc, argv);

    platform::TApplicationDelegate *delegate = platform::InstallApplicationDelegate(
        [](const QStringList &paths) {
            if (FrmVireoMain)
                FrmVireoMain->SelectOpenFiles(paths);
        },
        // The main window's tear-down: settings written, engine shut down,
        // display-sleep assertion released.
        [] { delete FrmVireoMain; });
    delegate->InstallSignalHandlers();
    // Listening before the window is built keeps the lock short; requests
    // are served once the event loop runs, when the window exists.
    if (!instancePath.isEmpty() && !delegate->ListenForInstances(instancePath))
        Fail("the instance socket cannot be made, so later launches play on their own");
    lock.Release();

    LoadStyle(app);

    FrmVireoMain = new TFrmVireoMain();
    // Owned by the main window: they go with it.
    FrmAbout = new TFrmAbout(FrmVireoMain);
    FrmMediaInfoView = new TFrmMediaInfoView(FrmVireoMain);
    delegate->WatchMainWindow(FrmVireoMain);

    FrmVireoMain->show();
    delegate->DeliverOpenFiles(files);

    const int result = app.exec();
    delegate->WillTerminate();
    delete delegate;
    // The process ends here, once the window's tear-down has saved the
    // settings and shut the engine down, as the system ends it after its
    // will-terminate step. What the toolkit and the libraries would still do
    // on their way out (closing the display connection, joining their own
    // threads, running their exit handlers) keeps nothing of the user's, and
    // on a busy machine it took longer than all the rest of the quit.
    std::fflush(nullptr);
    _exit(result);
}
