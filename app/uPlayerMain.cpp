// The main window's life cycle: creation, first showing and tear-down.
#include "uPlayerMain.h"

#include "Application.h"
#include "ProgressBar.h"
#include "UIThread.h"
#include "UserPaths.h"
#include "uFormLayout.h"
#include "uMediaInfoWorker.h"
#include "uZOLTUtils.h"
#include "uZOLTVars.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QLabel>
#include <QMenuBar>

TFrmVireoMain *FrmVireoMain = nullptr;

namespace {

const char *const cMediaExtensions = ".wmv,.mp4,.mkv,.avi,.mov,.m2t,.ts,.flv,.mp3,.wav,.wma,.ogg,.spx";

} // namespace

// ---- life cycle ------------------------------------------------------------

void TFrmVireoMain::FormCreate() {
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Vireo"));
    setWindowTitle(QStringLiteral("Vireo"));

    if (FApplicationPath.isEmpty())
        FApplicationPath = platform::ExecutableFolder();
    FApplicationPath = AddBackSlash(FApplicationPath);

    // The engine loads and starts beside the building of the window; the
    // start values it takes from the settings follow once they are read.
    GIsQVNReady.store(false, std::memory_order_release);
    std::promise<TQVNStartParams> startParams;
    QVNLaunchEngineThread(startParams.get_future().share());

    MenuBarCreate();

    // Without a configuration folder the settings live in memory only.
    if (const QString config = platform::UserConfigFolder(); !config.isEmpty()) {
        FUserLibPath = AddBackSlash(config) + QStringLiteral("Vireo/");
        QDir().mkpath(FUserLibPath);
    }

    lbCurrTime->setText(QStringLiteral("00:00:00"));
    lbCurrTime->adjustSize();
    lbDurTime->setText(QStringLiteral("00:00:00"));
    lbDurTime->adjustSize();

    FOldCursor = cursor().shape();
    // Hidden until the mouse first moves.
    tmMouseOverTimer();
    FCursorPos = QPoint(0, 0);

    setMinimumSize(470, 80);
    FMainView = centralWidget();

    pbDur->setFixedHeight(pbDur->height() - 1);
    pbVolume->setFixedHeight(pbVolume->height() - 1);

    // The label is a native window: while empty it would show as a black box
    // over the picture.
    lbOSDMsg->clear();
    lbOSDMsg->hide();

    if (auto *app = dynamic_cast<platform::TVireoApplication *>(QCoreApplication::instance()))
        app->OnException = &TFrmVireoMain::AppException;

    FMediaInfoStrs = std::make_unique<QStringList>();
    FPlayFileList = std::make_unique<QStringList>();
    FMediaExtList = std::make_unique<QStringList>(
        QString::fromLatin1(cMediaExtensions).split(QLatin1Char(',')));

    FCurrVersion = GetAppVersionStr();

    pnlMainCtrl->setEnabled(false);
    FMediaRate = 1.0;

    ConnectCommands();
    ConnectControlCommands();
    setAcceptDrops(true);
    // The menu bar sits inside the window: the client area below it keeps the
    // design size.
    resize(cFormWidth, cFormHeight + MacMainMenu->sizeHint().height());
    // After the design size: a key the file lacks keeps the window's own value.
    LoadEnvFile();
    if (FEnvIniFile)
        FNetHosts = ReadNetHosts(*FEnvIniFile);
    startParams.set_value(QVNStartParams());
}

void TFrmVireoMain::showEvent(QShowEvent *event) {
    QMainWindow::showEvent(event);
    if (!FShownOnce) {
        FShownOnce = true;
        FormShow();
    }
}

// A window that closes takes its native windows with it, the video view among
// them, before it is torn down. The video output must be out of that view
// first: drawing on into a window that is gone, the output reads its size
// from a failed query and draws a picture of an undefined size, which on a
// software renderer runs for seconds or past the end of its buffer.
void TFrmVireoMain::closeEvent(QCloseEvent *event) {
    QMainWindow::closeEvent(event);
    if (event->isAccepted()) {
        QVNMediaStop();
        // The window's native windows, the video view's among them, go once
        // it has closed: the video output must have stopped drawing by then.
        if (FEngine.HasCommands())
            FEngine.Commands().Drain();
    }
}

void TFrmVireoMain::FormShow() {
    SetMenuStructByLanguage();
    StartUpdateCheck();
    SetBiglogData(1);
}

void TFrmVireoMain::FormDestroy() {
    FDestroying = true;
    // The engine thread takes the playback down while this thread ends the
    // workers and writes the settings: on a busy machine neither waits for
    // the other's turn at a processor.
    QVNFinally([this] {
        // Network workers end within about a second of the abort, a wait for
        // the server included; one waiting for this thread is served meanwhile.
        FUpdateCheck.Abort();
        FUsageLog.Abort();
        platform::WaitServing([this] { return WorkerCount() == 0; });
        FUpdateCheck.AbortAndJoin();
        FUsageLog.AbortAndJoin();
        FMediaInfoWorker.reset();
        FMediaInfoStrs.reset();
        FPlayFileList.reset();
        FMediaExtList.reset();

        FreeDynamicMenuItem(true);
        if (FEnvIniFile) {
            SaveEnvFile();
            FEnvIniFile.reset();
        }
    });
    MediaViewerFinally();
    // The refresh thread waits on nothing of this thread: it ends at once.
    FMediaRefreshThread.reset();
    ScreenSleepEnable();

    if (auto *app = dynamic_cast<platform::TVireoApplication *>(QCoreApplication::instance()))
        if (app->OnException == &TFrmVireoMain::AppException)
            app->OnException = nullptr;
    FMainView = nullptr;
    if (FrmVireoMain == this)
        FrmVireoMain = nullptr;
}

void TFrmVireoMain::AppException(QObject *, std::exception_ptr) {}
