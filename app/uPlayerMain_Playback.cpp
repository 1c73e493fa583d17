// Starting and stopping playback, the play/pause toggle and the display-sleep
// assertion held while a file plays.
#include "uPlayerMain.h"

#include "DisplaySync.h"
#include "FileNames.h"
#include "ProgressBar.h"
#include "ScreenSaver.h"
#include "uMediaInfoView.h"
#include "uMediaInfoWorker.h"
#include "uMediaPaths.h"
#include "uQVNHeader.h"
#include "uZOLTUtils.h"

#include <QLabel>
#include <QToolButton>

#include <sys/stat.h>
#include <unistd.h>

namespace qh = uQVNHeader;

namespace {

// The subtitle URI of a chosen subtitle file, empty when there is none to use.
// Only a readable regular file: reading a pipe or a device could block for
// ever, and one the engine cannot open is no subtitle. One beyond the bounds
// of a real subtitle is refused.
QString SubtitleURI(TZOLTInputMedia kind, const QString &subtitle) {
    if (subtitle.isEmpty())
        return QString();
    const QByteArray name = platform::PathToBytes(subtitle);
    struct stat info {};
    if (::stat(name.constData(), &info) != 0 || !S_ISREG(info.st_mode) ||
        ::access(name.constData(), R_OK) != 0 || !SubtitleWithinBounds(subtitle))
        return QString();
    return MediaURI(kind, subtitle);
}

} // namespace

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
    // Something other than a file fails to start, as one the engine cannot
    // read would, without the engine ever opening it.
    if (FCurrMediaInputType == imFile && !IsLocalMediaUsable(path))
        return;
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

    const QByteArray uri = MediaURI(FCurrMediaInputType, path).toUtf8();
    const QString subtitle = SubtitleFileFor(path);

    qh::QVNCall(qh::qvn_set_window, h, static_cast<uintptr_t>(view));
    qh::QVNCall(qh::qvn_set_volume, h, pbVolume->value() / 100.0);
    qh::QVNCall(qh::qvn_set_uri, h, uri.constData());
    // Always set, empty too, so no subtitle of an earlier item stays.
    const QByteArray subtitleURI = SubtitleURI(FCurrMediaInputType, subtitle).toUtf8();
    // The engine's subtitle parser reads a file without a byte-order mark in
    // the fallback character set as soon as one block of it is not UTF-8 by
    // itself, which a character split across two blocks is not: a UTF-8 file
    // is named as such instead. The user's file is only read.
    const QByteArray charset =
        subtitleURI.isEmpty() ? QByteArray(cSubtitleFallbackCharset)
                              : SubtitleCharsetFor(subtitle, cSubtitleFallbackCharset);
    qh::QVNCall(qh::qvn_set_subtitle_encodings, h, charset.constData());
    qh::QVNCall(qh::qvn_set_subtitle_uri, h, subtitleURI.constData());
    FSubRate = 0;
    qh::QVNCall(qh::qvn_set_subtitle_sync, h, FSubRate);
    qh::QVNCall(qh::qvn_play, h);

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
        qh::QVNCall(qh::qvn_stop, h);
    FreeDynamicMenuItem(false);
    MediaViewerFinally();
    ScreenSleepEnable();
}

void TFrmVireoMain::BtnMediaPlayClick() {
    if (FDestroying)
        return;
    PQVNHandle h = ReadyQVNHandle();
    if (FIsMediaPlay && FIsMediaPause) {
        if (h)
            qh::QVNCall(qh::qvn_play, h);
        SetButtonImage(BtnMediaPlay, imPause);
        FIsMediaPause = false;
        ScreenSleepDisable();
    } else if (FIsMediaPlay) {
        if (h)
            qh::QVNCall(qh::qvn_pause, h);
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
