// Starting and stopping playback, the play/pause toggle and the display-sleep
// assertion held while a file plays.
#include "uPlayerMain.h"

#include "DisplaySync.h"
#include "FileNames.h"
#include "ProgressBar.h"
#include "ScreenSaver.h"
#include "TimedAlert.h"
#include "uEngineCommands.h"
#include "uMediaInfoView.h"
#include "uMediaInfoWorker.h"
#include "uMediaPaths.h"
#include "uQVNHeader.h"
#include "uZOLTUtils.h"
#include "uZOLTVars.h"

#include <QLabel>
#include <QMessageBox>
#include <QToolButton>

#include <cstdio>


namespace qh = uQVNHeader;

void TFrmVireoMain::QVNGetMediaInfo(const QString &path) {
    FMediaInfoStrs->clear();
    if (!FMediaInfoWorker)
        FMediaInfoWorker = std::make_unique<TMediaInfoWorker>(
            [this](uint64_t request, const QStringList &lines) {
                QMetaObject::invokeMethod(
                    this, [this, request, lines] { QVNMediaInfoDone(request, lines); },
                    Qt::QueuedConnection);
            });
    FMediaInfoRequest =
        FMediaInfoWorker->Request(MediaURI(FCurrMediaInputType, path).toUtf8(), path);
}

void TFrmVireoMain::QVNRunDeferredMediaInfo() {
    if (!FMediaInfoDeferred.isEmpty())
        QVNGetMediaInfo(std::exchange(FMediaInfoDeferred, QString()));
}

void TFrmVireoMain::QVNMediaInfoDone(uint64_t request, const QStringList &lines) {
    if (request != FMediaInfoRequest || !FMediaInfoStrs)
        return;
    *FMediaInfoStrs = lines;
    // An open media-information dialog follows the new file.
    if (FrmMediaInfoView && FrmMediaInfoView->isVisible())
        ShowMediaInfoForm();
}

void TFrmVireoMain::QVNMediaPlay(const QString &path) {
    if (FDestroying)
        return;
    if (FIsMediaPlay)
        QVNMediaStop();
    // A name that cannot be played is said so, and the engine never opens
    // it: something other than a file could block it for ever.
    if (FCurrMediaInputType == imFile) {
        const QString error = LocalMediaOpenError(path);
        if (!error.isEmpty()) {
            ShowOpenError(path, error);
            return;
        }
    }
    PQVNHandle h = ReadyQVNHandle();
    if (!h) {
        FPendingStart = path;
        return;
    }

    MediaViewerInit();
    // The video sink opens its own connection to the display: the view's
    // window must exist there before the sink is handed its id.
    const WId view = FMediaView->winId();
    platform::SyncDisplay();

    EngineCommands().Start(
        {h, static_cast<uintptr_t>(view), pbVolume->value() / 100.0, FCurrMediaInputType, path});
    FSubRate = 0;

    SetButtonImage(BtnMediaPlay, imPause);
    FIsMediaPause = false;
    FIsMediaPlay = true;
    FCurrMediaName = path;
    FMediaRate = 1.0;
    pbDur->setCursor(Qt::PointingHandCursor);
    FColorContrast = 0;
    FColorBrightness = 0;
    FColorHUE = 0;
    FColorSaturation = 0;
    setWindowTitle(platform::DisplayName(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1)));
    ScreenSleepDisable();
    FMediaRefreshThread = std::make_unique<TMediaRefreshThread>(this);
    SetBiglogData(2);
    // An open media-information dialog follows the new file.
    if (FrmMediaInfoView && FrmMediaInfoView->isVisible())
        ShowMediaInfoForm();
}

void TFrmVireoMain::QVNMediaStop() {
    if (!FIsMediaPlay)
        return;
    QVNRunDeferredMediaInfo();
    FMediaRefreshThread.reset();
    FIsMediaPlay = false;
    FIsMediaPause = false;
    FCurrMediaName.clear();
    setWindowTitle(QStringLiteral("Vireo"));
    lbCurrTime->setText(QStringLiteral("00:00:00"));
    lbDurTime->setText(QStringLiteral("00:00:00"));
    pbDur->setValue(0);
    pbDur->unsetCursor();
    // The next playback's first duration always counts as new, so its track
    // items are built even for a file of the same length.
    FMediaDuration = 0;
    FHasPicture = false;
    SetButtonImage(BtnMediaPlay, imPlay);
    if (PQVNHandle h = ReadyQVNHandle())
        EngineCommands().Stop(h);
    FreeDynamicMenuItem(false);
    MediaViewerFinally();
    MediaViewSizeChange();
    ScreenSleepEnable();
}

void TFrmVireoMain::BtnMediaPlayClick() {
    if (FDestroying)
        return;
    PQVNHandle h = ReadyQVNHandle();
    if (FIsMediaPlay && FIsMediaPause) {
        if (h)
            EngineCommands().Run([h] { qh::QVNCall(qh::qvn_play, h); });
        SetButtonImage(BtnMediaPlay, imPause);
        FIsMediaPause = false;
        ScreenSleepDisable();
    } else if (FIsMediaPlay) {
        if (h)
            EngineCommands().Run([h] { qh::QVNCall(qh::qvn_pause, h); });
        SetButtonImage(BtnMediaPlay, imPlay);
        FIsMediaPause = true;
        ScreenSleepEnable();
    } else if (FCurrMediaName.isEmpty() && FPlayFileList->isEmpty()) {
        BtnFileOpenClick();
    } else if (!FPlayFileList->isEmpty()) {
        StartEntry(FPlayFileList->at(FCurrPlayListIndex));
    }
}

void TFrmVireoMain::BtnMediaStopClick() { QVNMediaStop(); }

void TFrmVireoMain::ShowOpenError(const QString &path, const QString &error) {
    const QString name = platform::DisplayName(path);
    std::fprintf(stderr, "Vireo: cannot open %s: %s\n", platform::PathToBytes(path).constData(),
                 error.toLocal8Bit().constData());
    // One alert at a time: a later failure replaces the one still up.
    if (FOpenErrorAlert)
        FOpenErrorAlert->close();
    FOpenErrorAlert = platform::OpenTimedAlert(
        GMessageOpenErrorTitle, QStringLiteral("\"%1\"\n%2").arg(name, error), GMessageOKBtn,
        QString(), cOpenErrorSeconds, [](uint32_t) {}, this);
}

void TFrmVireoMain::ScreenSleepDisable() {
    if (FSleepAssert == 0)
        FSleepAssert = platform::ScreenSaverInhibit(QStringLiteral("Vireo"),
                                                    QStringLiteral("Vireo Sleep Disable Assertion"));
}

void TFrmVireoMain::ScreenSleepEnable() {
    if (FSleepAssert != 0)
        platform::ScreenSaverUnInhibit(FSleepAssert);
    FSleepAssert = 0;
}
