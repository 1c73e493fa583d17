// The player's main window: its components and menu tree, its life cycle,
// and the engine it runs on an engine thread of its own.
#pragma once

#include "qvnkit.h"
#include "uZOLTConst.h"

#include <QIcon>
#include <QList>
#include <QMainWindow>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QMenuBar;
class QProgressBar;
class QTimer;
class QToolButton;

// Engine bus-message handlers and the delayed-seek routine handed to the
// engine; the user data is the main window.
void QVNErrorCallback(void *bus, void *message, void *user_data);
void QVNEOSCallback(void *bus, void *message, void *user_data);
void QVNStateChangedCallback(void *bus, void *message, void *user_data);
void QVNDurationCallback(void *bus, void *message, void *user_data);
void QVNBufferingCallback(void *bus, void *message, void *user_data);
void QVNClockLostCallback(void *bus, void *message, void *user_data);
int32_t QVNDelayedSeekCallback(void *user_data);

class TFrmVireoMain : public QMainWindow {
    Q_OBJECT

public:
    // `applicationPath` is the folder that holds Frameworks/ and the language
    // folder; empty means the folder of the running executable.
    explicit TFrmVireoMain(const QString &applicationPath = QString(), QWidget *parent = nullptr);
    ~TFrmVireoMain() override;

    // Pictures of the play control buttons, by image index.
    enum { imOpen, imPrev, imPlay, imPause, imNext, imStop };

    // ---- components ------------------------------------------------------
    QWidget *pnlMainCtrl = nullptr;
    QLabel *lbCurrTime = nullptr;
    QLabel *lbDurTime = nullptr;
    QProgressBar *pbDur = nullptr;
    QWidget *pnlPlayCtrl = nullptr;
    QToolButton *BtnFileOpen = nullptr;
    QList<QIcon> ImgList;
    QToolButton *BtnPrevPlay = nullptr;
    QToolButton *BtnMediaPlay = nullptr;
    QToolButton *BtnNextPlay = nullptr;
    QToolButton *BtnMediaStop = nullptr;
    QProgressBar *pbVolume = nullptr;
    QWidget *pnlMedia = nullptr;
    QMenu *DefaultMenuItems = nullptr;
    QMenuBar *MacMainMenu = nullptr;
    QLabel *ImLogo = nullptr;
    QLabel *ImSound = nullptr;
    QTimer *tmMouseOver = nullptr;
    QLabel *lbOSDMsg = nullptr;
    QTimer *tmOSDMsg = nullptr;

    // ---- menu tree (each item's object name is its language-file key; the
    // integer tag of a command family is the action's data) ----------------
    QMenu *misOpenPlay = nullptr;
    QMenu *misMediaOpen = nullptr;
    QAction *miFileOpen = nullptr;
    QAction *miMediaPlay = nullptr;
    QAction *miMediaPause = nullptr;
    QAction *miMediaStop = nullptr;
    QAction *miLineTemp1 = nullptr;
    QAction *miMediaSeek5Back = nullptr;
    QAction *miMediaSeek30Back = nullptr;
    QAction *miMediaSeek5Front = nullptr;
    QAction *miMediaSeek30Front = nullptr;
    QAction *miLineTemp5 = nullptr;
    QAction *miFastMediaPlay = nullptr;
    QAction *miSlowMediaPlay = nullptr;
    QAction *miMediaSpeedInit = nullptr;
    QAction *miLineTemp4 = nullptr;
    QAction *miMediaInfoShow = nullptr;
    QMenu *misVideoFunc = nullptr;
    QAction *miFullScreen = nullptr;
    QAction *miAspectration = nullptr;
    QMenu *misVideoCapture = nullptr;
    QAction *miSnapShot = nullptr;
    QMenu *misVideoColor = nullptr;
    QAction *miColorBalanceInit = nullptr;
    QAction *miContrastUp = nullptr;
    QAction *miConstrastDown = nullptr;
    QAction *miBrightnessUp = nullptr;
    QAction *miBrightnessDown = nullptr;
    QAction *miHUEUp = nullptr;
    QAction *miHUEDown = nullptr;
    QAction *miSaturationUp = nullptr;
    QAction *miSaturationDown = nullptr;
    QMenu *misVideoRotate = nullptr;
    QAction *miVideoRotateDefault = nullptr;
    QAction *miVideoRotate90 = nullptr;
    QAction *miVideoRotate180 = nullptr;
    QAction *miVideoRotate270 = nullptr;
    QAction *miVideoRotateLR = nullptr;
    QAction *miVideoRotateUD = nullptr;
    QAction *miVideoRotateUD90 = nullptr;
    QAction *miVideoRotateUD270 = nullptr;
    QMenu *misAudioFunc = nullptr;
    QMenu *misAudioSelect = nullptr;
    QAction *miAudioVolumeUp = nullptr;
    QAction *miAudioVolumeDown = nullptr;
    QAction *miAudioMute = nullptr;
    QMenu *misSubFunc = nullptr;
    QMenu *misSubSelect = nullptr;
    QAction *miSubShow = nullptr;
    QMenu *misSubSync = nullptr;
    QAction *miSubSyncInit = nullptr;
    QAction *miSubAfterSync05 = nullptr;
    QAction *miSubBeforeSync05 = nullptr;
    QAction *miSubAfterSync5 = nullptr;
    QAction *miSubBeforeSync5 = nullptr;
    QAction *miLineTemp2_Mac = nullptr;
    QAction *miAbout = nullptr;
    QMenu *misUILanguage = nullptr;
    QAction *miLangAutoSelect = nullptr;
    QAction *miLineTemp3 = nullptr;
    QAction *miAppClose = nullptr;
    // Radio groups of the menu tree, by group number (10 rotation, 40 language).
    QActionGroup *MenuGroup(int group) const;

    // Shows picture `index` of ImgList on a play control button.
    void SetButtonImage(QToolButton *button, int index);

    // ---- engine ----------------------------------------------------------
    // The engine handle; null while there is no engine.
    PQVNHandle QVNHandle() const { return FPQVNHandle.load(std::memory_order_acquire); }
    // The handle, but only once the engine is ready: engine commands use this
    // and do nothing when it is null.
    PQVNHandle ReadyQVNHandle() const;
    // The media framework's version text, major.minor.micro.
    QString QVNVersion() const;
    // Engine threads started so far (the first start and every restart).
    int QVNStartCount() const { return FQVNStartCount; }

    // Shuts the engine down: playback stopped when media is open, the main
    // loop ended and the engine thread finished, the handle closed, the
    // library released.
    void QVNFinally();
    // Returns the window to its stopped state; nothing when no media is open.
    void QVNMediaStop();

protected:
    void showEvent(QShowEvent *event) override;

private:
    struct TQVNStartParams {
        double volume = 1.0;
        QByteArray subtitleFont;
    };

    void CreateComponents();
    void CreateMenuTree();
    void FormCreate();
    void FormShow();
    void FormDestroy();
    static void AppException(QObject *sender, std::exception_ptr error);

    void QVNStartEngineThread();
    void QVNInitStart(const TQVNStartParams &params);
    bool QVNStopRequested();
    void QVNRestartAfterError();

    friend void QVNErrorCallback(void *, void *, void *);
    friend void QVNEOSCallback(void *, void *, void *);
    friend void QVNStateChangedCallback(void *, void *, void *);
    friend void QVNDurationCallback(void *, void *, void *);
    friend void QVNBufferingCallback(void *, void *, void *);
    friend void QVNClockLostCallback(void *, void *, void *);
    friend int32_t QVNDelayedSeekCallback(void *);

    // ---- fields ----------------------------------------------------------
    std::atomic<PQVNHandle> FPQVNHandle{nullptr};
    mutable std::mutex FQVNVersionLock;
    QString FQVNVersion;
    std::thread FQVNInitThread;

    bool FIsMediaPlay = false;
    bool FIsMediaPause = false;
    TZOLTInputMedia FCurrMediaInputType = imFile;
    QString FCurrMediaName;
    std::unique_ptr<QStringList> FMediaInfoStrs;
    bool FSeekBarMouseDown = false;
    bool FVolmBarMouseDown = false;
    std::unique_ptr<QStringList> FPlayFileList;
    int32_t FCurrPlayListIndex = 0;
    std::unique_ptr<QStringList> FMediaExtList;
    double FMediaRate = 0.0;
    QWidget *FMainView = nullptr;
    Qt::CursorShape FOldCursor = Qt::ArrowCursor;
    QPoint FCursorPos;
    QString FCurrVersion;
    QString FApplicationPath;
    QString FUserLibPath;
    QString FUserGUIDStr;
    int32_t FLanguageIndex = 0;
    QString FSubFontName;
    int32_t FSubFontSize = 0;
    int32_t FColorContrast = 0;
    int32_t FColorBrightness = 0;
    int32_t FColorHUE = 0;
    int32_t FColorSaturation = 0;

    // Engine thread control. FQVNStartLock orders the engine thread's
    // publication of the handle against a shutdown's stop request.
    std::mutex FQVNStartLock;
    bool FQVNStopRequest = false;
    std::atomic<bool> FQVNThreadDone{true};
    // One restart per failing engine, however many errors it reports.
    std::atomic<bool> FQVNRestartPending{false};
    int FQVNStartCount = 0;
    bool FDestroying = false;
    bool FShownOnce = false;
    QList<QActionGroup *> FMenuGroups;
};

// The main form, made by the program's main block.
extern TFrmVireoMain *FrmVireoMain;
