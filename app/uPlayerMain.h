// The player's main window: its life cycle, the engine it runs on an engine
// thread of its own, and the commands of its controls and menus.
#pragma once

#include "qvnkit.h"
#include "uEngineCallbacks.h"
#include "uEngineHost.h"
#include "uIniFile.h"
#include "uLanguageFiles.h"
#include "uMainControls.h"
#include "uMainMenu.h"
#include "uMediaRefreshThread.h"
#include "uNetHosts.h"
#include "uUpdateCheck.h"
#include "uUsageLog.h"
#include "uWindowDrag.h"
#include "uZOLTConst.h"

#include <QList>
#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <QPointF>
#include <QRect>
#include <QString>
#include <QStringList>

#include <atomic>
#include <exception>
#include <future>
#include <memory>
#include <thread>

class QAction;
class QKeyEvent;
class QMenu;
class QMenuBar;
class QMessageBox;
class QTimer;
class TFormLayout;
class TMediaInfoWorker;

// The time text of a position or duration in nanoseconds: hours of the day,
// minutes and seconds, "%.2d:%.2d:%.2d", rounded to the millisecond first.
QString MediaTimeText(double nanoseconds);

// The name the snapshot dialog suggests: the media file's name and the
// position (ns) as "name_HH-MM-SS.mmm.jpg".
QString SnapshotFileName(const QString &mediaPath, int64_t position);

class TFrmVireoMain : public QMainWindow, public TMainControls, public TMainMenuItems {
    Q_OBJECT

public:
    // `applicationPath` is the folder that holds Frameworks/ and the language
    // folder; empty means the folder of the running executable.
    explicit TFrmVireoMain(const QString &applicationPath = QString(), QWidget *parent = nullptr);
    ~TFrmVireoMain() override;

    // ---- components: the menu bar (the others in TMainControls, the menu
    // tree in TMainMenuItems) ------------------------------------------------
    QMenuBar *MacMainMenu = nullptr;

    // ---- engine ----------------------------------------------------------
    // The engine handle; null while there is no engine.
    PQVNHandle QVNHandle() const { return FEngine.Handle(); }
    // The handle, but only once the engine is ready: engine commands use this
    // and do nothing when it is null.
    PQVNHandle ReadyQVNHandle() const;
    // The media framework's version text, major.minor.micro.
    QString QVNVersion() const;
    // Engine threads started so far (the first start and every restart).
    int QVNStartCount() const { return FEngine.StartCount(); }

    // Shuts the engine down: playback stopped when media is open, the main
    // loop ended and the engine thread finished, the handle closed, the
    // library released.
    void QVNFinally(const std::function<void()> &meanwhile = {});

    // ---- play list and opening files ---------------------------------------
    // The play list: the given paths whose extension is a media extension.
    void SetPlayFileList(const QStringList &files);
    void BtnFileOpenClick();
    // One file the system asks to open: a one-entry play list, no extension test.
    void SelectOpenFile(const QString &path);
    // The files of one open request of the system: the play list in their
    // order, no extension test; the first plays.
    void SelectOpenFiles(const QStringList &paths);
    void BtnPrevPlayClick();
    void BtnNextPlayClick();
    // Dropped local files, in the order of the drop.
    void OnCtrlDragDrop(const QStringList &files);
    const QStringList &PlayFileList() const { return *FPlayFileList; }
    int32_t CurrPlayListIndex() const { return FCurrPlayListIndex; }
    const QStringList &MediaExtList() const { return *FMediaExtList; }

    // ---- starting and stopping -----------------------------------------------
    // Starts `path` (stopping what plays); held until the engine is ready.
    void QVNMediaPlay(const QString &path);
    // Returns the window to its stopped state; nothing when no media is open.
    void QVNMediaStop();
    void BtnMediaPlayClick();
    void BtnMediaStopClick();
    bool IsMediaPlay() const { return FIsMediaPlay; }
    bool IsMediaPause() const { return FIsMediaPause; }
    const QString &CurrMediaName() const { return FCurrMediaName; }
    // The held display-sleep assertion, 0 when none.
    uint32_t SleepAssert() const { return FSleepAssert; }
    // A start that waits for the engine, empty when none.
    const QString &PendingStart() const { return FPendingStart; }

    // ---- media information ---------------------------------------------------
    // Starts describing `path`; the media-information lines are empty until
    // the report arrives on this thread (QVNMediaInfoDone).
    void QVNGetMediaInfo(const QString &path);
    void QVNMediaInfoDone(uint64_t request, const QStringList &lines);
    // Starts describing the file that started playing, once its picture is
    // up or its playback ended (nothing when none waits): made beside the
    // start, the report takes the processor time the first picture needs.
    void QVNRunDeferredMediaInfo();
    const QStringList &MediaInfoStrs() const { return *FMediaInfoStrs; }

    // ---- refresh ---------------------------------------------------------------
    uint64_t MediaDuration() const { return FMediaDuration; }
    uint64_t CurrDuration() const { return FCurrDuration; }
    bool HasRefreshThread() const { return FMediaRefreshThread != nullptr; }

    // ---- track menus -----------------------------------------------------------
    void QVNSetStreamInfo();
    // The track menus from the engine's stream record as it was last read.
    void QVNBuildStreamMenus();
    void FreeDynamicMenuItem(bool withLanguages);
    void OnAudioSelectMenuItem(QAction *sender);
    void OnSubtitleSelectMenuItem(QAction *sender);

    // ---- settings file -----------------------------------------------------------
    // Reads the settings once, at creation; the first start writes them at once.
    void LoadEnvFile();
    void SaveEnvFile();
    // Empty when the user has no configuration folder.
    QString EnvFilePath() const {
        return FUserLibPath.isEmpty() ? QString() : FUserLibPath + QStringLiteral("VireoEnv.ini");
    }
    const QString &UserGUIDStr() const { return FUserGUIDStr; }
    int32_t LanguageIndex() const { return FLanguageIndex; }
    const QString &SubFontName() const { return FSubFontName; }
    int32_t SubFontSize() const { return FSubFontSize; }

    // ---- language files and language menu ------------------------------------------
    // Lists the language folder into the language menu and applies the saved
    // or the automatic choice; once, at the first show.
    void SetMenuStructByLanguage();
    // The automatic item or a language item was chosen.
    void OnLanguageSelectMenuItem(QObject *sender);
    void AutoLanguageSelect();
    // Applies one file of the language folder on top of the current texts.
    void LoadLanguageSet(const QString &fileName);
    // The language menu's command: OnLanguageSelectMenuItem, a file that
    // cannot be read dropped.
    void LanguageMenuClicked(QAction *item);

    // ---- update check and usage log ------------------------------------------------
    // The maker's servers from the settings; empty hosts switch both off.
    const TNetHosts &NetHosts() const { return FNetHosts; }
    // On its worker: asks for the version page and, when it names a newer
    // version, shows the update notice and closes the window a second later.
    void UpdateCheck(const std::atomic<bool> &abort) { FUpdateCheck.Check(abort); }
    void UpdateCheckAfterClose(const std::atomic<bool> &abort) {
        FUpdateCheck.CloseAfterNotice(abort);
    }
    // Queues one usage record (1 shown, 2 an item started).
    void SetBiglogData(int32_t mode) {
        FUsageLog.Add(FNetHosts.logServer, mode, FCurrVersion, FUserGUIDStr);
    }
    QByteArray BigLogDataStr() const { return FUsageLog.LastRequest(); }
    // Workers still running (update check, closing, usage log).
    int WorkerCount() const { return FUpdateCheck.Running() + FUsageLog.Running(); }
    // On the check's worker: the notice, and the button chosen (0 the default).
    uint32_t ShowUpdateNotice(const std::atomic<bool> &abort);
    // Closes the window after the update notice, a modal dialog first.
    void CloseAfterUpdateNotice();

    // ---- About and media-information dialogs ---------------------------------------
    void ShowAboutForm();
    // Only with a report of at least two entries.
    void ShowMediaInfoForm();
    const QString &CurrVersion() const { return FCurrVersion; }

    // ---- video view and full screen ------------------------------------------
    // The view the engine draws into; null while nothing plays.
    QWidget *MediaView() const { return FMediaView; }
    void MediaViewerInit();
    void MediaViewerFinally();
    void MediaViewSizeChange();
    void FullScreenChange();
    void miFullScreenClick();
    void miAspectrationClick();
    // The last pointer position over the window, in client coordinates.
    void OnCtrlMouseMove(QPoint clientPos);

    // ---- on-screen messages ----------------------------------------------------
    // Shows a message in the label and in the picture; the timer clears both
    // about a second after the first message of a burst.
    void QVNOSDMsgShow(const QString &text);
    void tmOSDMsgTimer();

    // ---- seeking -----------------------------------------------------------------
    // 0: 5 s back, 1: 30 s back, 2: 5 s forward, 3: 30 s forward.
    void QVNMediaSeek(uint8_t seekType);
    void OnMediaSeekMenuItem(QObject *sender);
    // The seek bar's mouse, in the bar's own coordinates.
    void pbDurMouseDown(Qt::MouseButton button, QPointF pos);
    void pbDurMouseMove(QPointF pos);
    void pbDurMouseUp(Qt::MouseButton button, QPointF pos);
    bool SeekBarMouseDown() const { return FSeekBarMouseDown; }
    // A seek the engine throttled waits for the end of its window here.
    bool DelayedSeekPending() const;

    // ---- menu bar, keyboard and mouse --------------------------------------------
    // The application menu, first on the menu bar.
    QMenu *MenuItemRoot() const { return FMenuItemRoot; }
    void OnCtrlKeyDown(int key, const QString &text, Qt::KeyboardModifiers shift);
    void OnCtrlMouseDown(Qt::MouseButton button, QPoint globalPos);
    void OnCtrlMouseWheel(int delta);
    void tmMouseOverTimer();
    void miAppCloseClick();
    void miAboutClick();
    void miMediaInfoShowClick();
    // The pointer is hidden over the window and the media area.
    bool PointerHidden() const;

    // ---- playback adjustment -------------------------------------------------------
    // One volume step; true is down.
    void VolumeChange(bool down);
    void OnVolumeChangeMenuItem(QObject *sender);
    void pbVolumeMouseDown(Qt::MouseButton button, QPointF pos);
    void pbVolumeMouseMove(QPointF pos);
    void pbVolumeMouseUp(Qt::MouseButton button, QPointF pos);
    void pbVolumeMouseLeave();
    void miAudioMuteClick();
    void OnSetRateMenuItem(QObject *sender);
    void OnSubtitleSyncMenuItem(QObject *sender);
    void miSubShowClick();
    void OnColorBalanceMenuItem(QObject *sender);
    void OnFlipMenuItem(QObject *sender);
    void miSnapShotClick();
    double MediaRate() const { return FMediaRate; }
    int32_t SubRate() const { return FSubRate; }
    // Contrast, brightness, hue and saturation as the window keeps them.
    QList<int32_t> ColorBalance() const {
        return {FColorContrast, FColorBrightness, FColorHUE, FColorSaturation};
    }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using TQVNStartParams = TEngineHost::TStartParams;

    void CreateComponents();
    void FormCreate();
    void FormShow();
    void FormDestroy();
    void StartUpdateCheck();
    static void AppException(QObject *sender, std::exception_ptr error);

    TQVNStartParams QVNStartParams() const;
    // Starts the engine thread with the start values as they are now.
    void QVNStartEngineThread();
    void QVNLaunchEngineThread(std::shared_future<TQVNStartParams> params);
    // What the engine's host asks of the window.
    TEngineHost::THooks QVNHostHooks();
    void QVNRestartAfterError();
    void QVNRunPendingStart();
    // Tells the user, and the error output, why `path` cannot be played.
    void ShowOpenError(const QString &path, const QString &error);
    static constexpr double cOpenErrorSeconds = 15.0;
    // The thread the engine's starts and stops run on, made at first use.
    TEngineCommands &EngineCommands();

    // The media-information step and the start of one play-list entry.
    void StartEntry(const QString &path);
    void ScreenSleepDisable();
    void ScreenSleepEnable();
    void FormResize();
    // The control bar's height; the media area takes the rest.
    void SetCtrlBarHeight(int height);
    // Draws the current picture again in the video view's present layout.
    void RedrawPicture();
    void ConnectCommands();
    // The menu bar: the application menu, the design's menus and shortcuts.
    void MenuBarCreate();
    // The commands of the seek and volume bars, the adjustment items, the
    // message and pointer timers.
    void ConnectControlCommands();
    // Mouse events of the media area, handed on by the event filter; true
    // when used up.
    bool OnCtrlMouseEvent(QObject *watched, QEvent *event);
    // A double click on the picture toggles full screen; true when used up.
    bool OnCtrlMouseDoubleClick(QObject *watched, QEvent *event);
    void PointerShow();
    // Seeks to `position` (ns); a throttled seek is carried out at the end of
    // the engine's window, to the last target asked for.
    void QVNSeekTo(PQVNHandle h, int64_t position);
    // An engine started again after an error gets the menus' states.
    void QVNApplyWindowStates();

    friend class TMediaRefreshThread;

    friend void QVNErrorCallback(void *, void *, void *);
    friend void QVNEOSCallback(void *, void *, void *);
    friend void QVNStateChangedCallback(void *, void *, void *);
    friend void QVNDurationCallback(void *, void *, void *);
    friend void QVNBufferingCallback(void *, void *, void *);
    friend void QVNClockLostCallback(void *, void *, void *);
    friend int32_t QVNDelayedSeekCallback(void *);

    // ---- fields ----------------------------------------------------------
    TEngineHost FEngine{QVNHostHooks()};

    double FMediaRate = 0.0;
    int32_t FSubRate = 0;
    uint64_t FMediaDuration = 0;
    uint64_t FCurrDuration = 0;
    // The playing file has a picture, into which the engine draws the
    // on-screen message; known once its streams have been read.
    bool FHasPicture = false;
    bool FIsMediaPlay = false;
    bool FIsMediaPause = false;
    TZOLTInputMedia FCurrMediaInputType = imFile;
    QString FCurrMediaName;
    std::unique_ptr<QStringList> FMediaInfoStrs;
    std::unique_ptr<TMediaInfoWorker> FMediaInfoWorker;
    QPointer<QMessageBox> FOpenErrorAlert;
    // The report the lines wait for; older ones are dropped.
    uint64_t FMediaInfoRequest = 0;
    // The playing file whose report waits for its first picture.
    QString FMediaInfoDeferred;
    bool FSeekBarMouseDown = false;
    bool FVolmBarMouseDown = false;
    std::unique_ptr<QStringList> FPlayFileList;
    int32_t FCurrPlayListIndex = 0;
    std::unique_ptr<QStringList> FMediaExtList;
    std::unique_ptr<TMediaRefreshThread> FMediaRefreshThread;
    uint32_t FSleepAssert = 0;
    QWidget *FMainView = nullptr;
    // The view of the current playback (null while stopped); one native
    // window reused from playback to playback, so the video sink's own window
    // inside it never outlives its parent.
    QWidget *FMediaView = nullptr;
    QWidget *FMediaViewWindow = nullptr;
    Qt::CursorShape FOldCursor = Qt::ArrowCursor;
    QPoint FCursorPos;
    QString FCurrVersion;
    QString FApplicationPath;
    QString FUserLibPath;
    QString FUserGUIDStr;
    int32_t FLanguageIndex = 0;
    QString FSubFontName;
    int32_t FSubFontSize = 0;
    std::unique_ptr<TIniFile> FEnvIniFile;
    TNetHosts FNetHosts;
    TUpdateCheck FUpdateCheck;
    TUsageLog FUsageLog;
    TLanguageFiles FLanguageFiles;
    int32_t FColorContrast = 0;
    int32_t FColorBrightness = 0;
    int32_t FColorHUE = 0;
    int32_t FColorSaturation = 0;

    bool FDestroying = false;
    bool FShownOnce = false;
    QMenu *FMenuItemRoot = nullptr;
    QTimer *FDelayedSeekTimer = nullptr;
    TWindowDrag FDrag;
    // The window's own place and size while it is in full screen.
    QRect FWindowedFrame;
    TFormLayout *FFormLayout = nullptr;
    QString FPendingStart;
};

// The main form, made by the program's main block.
extern TFrmVireoMain *FrmVireoMain;
