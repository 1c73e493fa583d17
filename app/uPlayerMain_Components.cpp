// The main window's components and its menu tree, as the form designs them.
#include "uPlayerMain.h"

#include "ProgressBar.h"
#include "uFormLayout.h"
#include "uMediaInfoWorker.h"

#include <QAction>
#include <QApplication>
#include <QActionGroup>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QToolButton>

namespace {

QLabel *MakeTimeLabel(QWidget *parent, const char *name, int x) {
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    QFont font = label->font();
    font.setPixelSize(11);
    label->setFont(font);
    label->setWordWrap(false);
    label->setGeometry(x, 3, 44, 15);
    return label;
}

platform::TProgressBar *MakeBar(QWidget *parent, const char *name, QRect geometry, int value) {
    auto *bar = new platform::TProgressBar(parent);
    bar->setObjectName(QLatin1String(name));
    bar->setRange(0, 100);
    bar->setValue(value);
    bar->setGeometry(geometry);
    return bar;
}

QLabel *MakeImage(QWidget *parent, const char *name, QRect geometry, const QString &resource) {
    auto *image = new QLabel(parent);
    image->setObjectName(QLatin1String(name));
    image->setGeometry(geometry);
    image->setAlignment(Qt::AlignCenter);
    const QPixmap picture(resource);
    if (!picture.isNull())
        image->setPixmap(picture.scaled(geometry.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    return image;
}


} // namespace

TFrmVireoMain::TFrmVireoMain(const QString &applicationPath, QWidget *parent)
    : QMainWindow(parent), FApplicationPath(applicationPath) {
    CreateComponents();
    FormCreate();
}

TFrmVireoMain::~TFrmVireoMain() { FormDestroy(); }

void TFrmVireoMain::CreateComponents() {
    setObjectName(QStringLiteral("FrmVireoMain"));
    setWindowTitle(QStringLiteral("Vireo"));

    auto *client = new QWidget(this);
    client->setObjectName(QStringLiteral("FrmVireoMainClient"));
    setCentralWidget(client);
    client->resize(cFormWidth, cFormHeight);
    auto *formLayout = new TFormLayout(client, QSize(cFormWidth, cFormHeight));
    FFormLayout = formLayout;

    static const char *const pictures[] = {":/images/imOpen.png", ":/images/imPrev.png",
                                           ":/images/imPlay.png", ":/images/imPause.png",
                                           ":/images/imNext.png", ":/images/imStop.png"};
    for (const char *picture : pictures)
        ImgList.append(QIcon(QString::fromLatin1(picture)));

    pnlMedia = new QWidget(client);
    pnlMedia->setObjectName(QStringLiteral("pnlMedia"));
    pnlMedia->setProperty("styleLookup", QStringLiteral("TPanel"));
    pnlMedia->setGeometry(0, 0, cFormWidth, cFormHeight - cCtrlBarHeight);
    formLayout->add(pnlMedia, {}, TFormLayout::alClient);

    pnlMainCtrl = new QWidget(client);
    pnlMainCtrl->setObjectName(QStringLiteral("pnlMainCtrl"));
    pnlMainCtrl->setAttribute(Qt::WA_StyledBackground);
    pnlMainCtrl->setGeometry(0, cFormHeight - cCtrlBarHeight, cFormWidth, cCtrlBarHeight);
    formLayout->add(pnlMainCtrl, {}, TFormLayout::alMostBottom);
    auto *barLayout = new TFormLayout(pnlMainCtrl, QSize(cFormWidth, cCtrlBarHeight));

    lbCurrTime = MakeTimeLabel(pnlMainCtrl, "lbCurrTime", 13);
    lbDurTime = MakeTimeLabel(pnlMainCtrl, "lbDurTime", 704);
    barLayout->add(lbDurTime, Qt::TopEdge | Qt::RightEdge);

    pbDur = MakeBar(pnlMainCtrl, "pbDur", QRect(74, 6, 615, 10), 0);
    barLayout->add(pbDur, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge);

    pnlPlayCtrl = new QWidget(pnlMainCtrl);
    pnlPlayCtrl->setObjectName(QStringLiteral("pnlPlayCtrl"));
    pnlPlayCtrl->setProperty("styleLookup", QStringLiteral("Panel1Style1"));
    pnlPlayCtrl->setAttribute(Qt::WA_StyledBackground);
    pnlPlayCtrl->setGeometry(201, 21, 236, 32);

    const struct {
        QToolButton *TFrmVireoMain::*member;
        const char *name;
        int x;
        int image;
    } buttons[] = {
        {&TFrmVireoMain::BtnFileOpen, "BtnFileOpen", 5, imOpen},
        {&TFrmVireoMain::BtnPrevPlay, "BtnPrevPlay", 56, imPrev},
        {&TFrmVireoMain::BtnMediaPlay, "BtnMediaPlay", 107, imPlay},
        {&TFrmVireoMain::BtnNextPlay, "BtnNextPlay", 158, imNext},
        {&TFrmVireoMain::BtnMediaStop, "BtnMediaStop", 209, imStop},
    };
    for (const auto &b : buttons) {
        auto *button = new QToolButton(pnlPlayCtrl);
        button->setObjectName(QLatin1String(b.name));
        button->setGeometry(b.x, 6, 22, 22);
        button->setIconSize(QSize(16, 16));
        button->setAutoRaise(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setFocusPolicy(Qt::NoFocus);
        this->*b.member = button;
        SetButtonImage(button, b.image);
    }

    pbVolume = MakeBar(pnlMainCtrl, "pbVolume", QRect(680, 34, 72, 8), 100);
    pbVolume->setCursor(Qt::PointingHandCursor);
    barLayout->add(pbVolume, Qt::TopEdge | Qt::RightEdge);

    ImLogo = MakeImage(pnlMainCtrl, "ImLogo", QRect(17, 29, 92, 18), QStringLiteral(":/images/ImLogo.png"));
    ImSound = MakeImage(pnlMainCtrl, "ImSound", QRect(664, 30, 12, 15), QStringLiteral(":/images/ImSound.png"));
    barLayout->add(ImSound, Qt::TopEdge | Qt::RightEdge);

    tmMouseOver = new QTimer(this);
    tmMouseOver->setObjectName(QStringLiteral("tmMouseOver"));
    tmMouseOver->setInterval(3000);

    lbOSDMsg = new QLabel(client);
    lbOSDMsg->setObjectName(QStringLiteral("lbOSDMsg"));
    lbOSDMsg->setGeometry(8, 8, 105, 27);
    lbOSDMsg->setWordWrap(false);
    // A control of its own on the platform, so it can stay above the video.
    lbOSDMsg->setAttribute(Qt::WA_DontCreateNativeAncestors);
    lbOSDMsg->setAttribute(Qt::WA_NativeWindow);
    QFont osdFont(QStringLiteral("NanumGothic"));
    osdFont.setPixelSize(20);
    osdFont.setBold(true);
    lbOSDMsg->setFont(osdFont);
    QPalette osdPalette = lbOSDMsg->palette();
    osdPalette.setColor(QPalette::WindowText, Qt::yellow);
    lbOSDMsg->setPalette(osdPalette);

    tmOSDMsg = new QTimer(this);
    tmOSDMsg->setObjectName(QStringLiteral("tmOSDMsg"));
    tmOSDMsg->setInterval(1000);

    MacMainMenu = menuBar();
    MacMainMenu->setObjectName(QStringLiteral("MacMainMenu"));
    CreateMenuTree();
}

void TFrmVireoMain::CreateMenuTree() {
    DefaultMenuItems = new QMenu(this);
    DefaultMenuItems->setObjectName(QStringLiteral("DefaultMenuItems"));

    enum Kind { Sub, Item, Sep };
    enum : unsigned { Checkable = 1, Checked = 2 };
    using MenuMember = QMenu *TFrmVireoMain::*;
    using ActionMember = QAction *TFrmVireoMain::*;
    const struct {
        Kind kind;
        MenuMember menu;    // the sub-menu made (Sub)
        ActionMember action; // the item made (Item, Sep)
        MenuMember parent;  // null: top level of DefaultMenuItems
        const char *name;
        const char *text;
        int tag;
        int group;
        unsigned flags;
    } tree[] = {
        {Sub, &TFrmVireoMain::misOpenPlay, nullptr, nullptr, "misOpenPlay", "파일 및 재생", 0, 0, 0},
        {Sub, &TFrmVireoMain::misMediaOpen, nullptr, &TFrmVireoMain::misOpenPlay, "misMediaOpen", "열기", 0, 0, 0},
        {Item, nullptr, &TFrmVireoMain::miFileOpen, &TFrmVireoMain::misMediaOpen, "miFileOpen", "파일 열기", 0, 0, 0},
        {Item, nullptr, &TFrmVireoMain::miMediaPlay, &TFrmVireoMain::misOpenPlay, "miMediaPlay", "재생", 0, 0, 0},
        {Item, nullptr, &TFrmVireoMain::miMediaPause, &TFrmVireoMain::misOpenPlay, "miMediaPause", "일시정지", 0, 0, Checkable},
        {Item, nullptr, &TFrmVireoMain::miMediaStop, &TFrmVireoMain::misOpenPlay, "miMediaStop", "멈춤", 0, 0, 0},
        {Sep, nullptr, &TFrmVireoMain::miLineTemp1, &TFrmVireoMain::misOpenPlay, "miLineTemp1", "-", 0, 0, 0},
        {Item, nullptr, &TFrmVireoMain::miMediaSeek5Back, &TFrmVireoMain::misOpenPlay, "miMediaSeek5Back", "영상 5초 뒤로", 0, 0, 0},
        {Item, nullptr, &TFrmVireoMain::miMediaSeek30Back, &TFrmVireoMain::misOpenPlay, "miMediaSeek30Back", "영상 30초 뒤로", 1, 0, 0},
        {Item, nullptr, &TFrmVireoMain::miMediaSeek5Front, &TFrmVireoMain::misOpenPlay, "miMediaSeek5Front", "영상 5초 앞으로", 2, 0, 0},
        {Item, nullptr, &TFrmVireoMain::miMediaSeek30Front, &TFrmVireoMain::misOpenPlay, "miMediaSeek30Front", "영상 30초 앞으로", 3, 0, 0},
        {Sep, nullptr, &TFrmVireoMain::miLineTemp5, &TFrmVireoMain::misOpenPlay, "miLineTemp5", "-", 0, 0, 0},
        {Item, nullptr, &TFrmVireoMain::miFastMediaPlay, &TFrmVireoMain::misOpenPlay, "miFastMediaPlay", "빠르게 재생", 0, 0, 0},
        {Item, nullptr, &TFrmVireoMain::miSlowMediaPlay, &TFrmVireoMain::misOpenPlay, "miSlowMediaPlay", "느리게 재생", 1, 0, 0},
        {Item, nullptr, &TFrmVireoMain::miMediaSpeedInit, &TFrmVireoMain::misOpenPlay, "miMediaSpeedInit", "재생 속도 초기화", 2, 0, 0},
        {Sep, nullptr, &TFrmVireoMain::miLineTemp4, &TFrmVireoMain::misOpenPlay, "miLineTemp4", "-", 0, 0, 0},
        {Item, nullptr, &TFrmVireoMain::miMediaInfoShow, &TFrmVireoMain::misOpenPlay, "miMediaInfoShow", "영상 정보", 0, 0, 0},
        {Sub, &TFrmVireoMain::misVideoFunc, nullptr, nullptr, "misVideoFunc", "영상 기능", 0, 0, 0},
        {Item, nullptr, &TFrmVireoMain::miFullScreen, &TFrmVireoMain::misVideoFunc, "miFullScreen", "전체 화면", 0, 0, 0},
        {Item, nullptr, &TFrmVireoMain::miAspectration, &TFrmVireoMain::misVideoFunc, "miAspectration", "꽉찬 화면", 0, 0, 0},
        {Sub, &TFrmVireoMain::misVideoCapture, nullptr, &TFrmVireoMain::misVideoFunc, "misVideoCapture", "캡쳐", 0, 0, 0},
        {Item, nullptr, &TFrmVireoMain::miSnapShot, &TFrmVireoMain::misVideoCapture, "miSnapShot", "화면 캡쳐", 0, 0, 0},
        {Sub, &TFrmVireoMain::misVideoColor, nullptr, &TFrmVireoMain::misVideoFunc, "misVideoColor", "색 밸런스", 0, 0, 0},
        {Item, nullptr, &TFrmVireoMain::miColorBalanceInit, &TFrmVireoMain::misVideoColor, "miColorBalanceInit", "전체 초기화", 0, 0, 0},
        {Item, nullptr, &TFrmVireoMain::miContrastUp, &TFrmVireoMain::misVideoColor, "miContrastUp", "Constrast 증가", 1, 0, 0},
        {Item, nullptr, &TFrmVireoMain::miConstrastDown, &TFrmVireoMain::misVideoColor, "miConstrastDown", "Constrast 감소", 2, 0, 0},
        {Item, nullptr, &TFrmVireoMain::miBrightnessUp, &TFrmVireoMain::misVideoColor, "miBrightnessUp", "밝기 증가", 3, 0, 0},
        {Item, nullptr, &TFrmVireoMain::miBrightnessDown, &TFrmVireoMain::misVideoColor, "miBrightnessDown", "밝기 감소", 4, 0, 0},
        {Item, nullptr, &TFrmVireoMain::miHUEUp, &TFrmVireoMain::misVideoColor, "miHUEUp", "HUE 증가", 5, 0, 0},
        {Item, nullptr, &TFrmVireoMain::miHUEDown, &TFrmVireoMain::misVideoColor, "miHUEDown", "HUE 감소", 6, 0, 0},
        {Item, nullptr, &TFrmVireoMain::miSaturationUp, &TFrmVireoMain::misVideoColor, "miSaturationUp", "Saturation 증가", 7, 0, 0},
        {Item, nullptr, &TFrmVireoMain::miSaturationDown, &TFrmVireoMain::misVideoColor, "miSaturationDown", "Saturation 감소", 8, 0, 0},
        {Sub, &TFrmVireoMain::misVideoRotate, nullptr, &TFrmVireoMain::misVideoFunc, "misVideoRotate", "영상회전", 0, 0, 0},
        {Item, nullptr, &TFrmVireoMain::miVideoRotateDefault, &TFrmVireoMain::misVideoRotate, "miVideoRotateDefault", "기본화면", 0, 10, Checkable | Checked},
        {Item, nullptr, &TFrmVireoMain::miVideoRotate90, &TFrmVireoMain::misVideoRotate, "miVideoRotate90", "90도 회전", 1, 10, Checkable},
        {Item, nullptr, &TFrmVireoMain::miVideoRotate180, &TFrmVireoMain::misVideoRotate, "miVideoRotate180", "180도 회전", 2, 10, Checkable},
        {Item, nullptr, &TFrmVireoMain::miVideoRotate270, &TFrmVireoMain::misVideoRotate, "miVideoRotate270", "270도 회전", 3, 10, Checkable},
        {Item, nullptr, &TFrmVireoMain::miVideoRotateLR, &TFrmVireoMain::misVideoRotate, "miVideoRotateLR", "좌우 반전", 4, 10, Checkable},
        {Item, nullptr, &TFrmVireoMain::miVideoRotateUD, &TFrmVireoMain::misVideoRotate, "miVideoRotateUD", "상하반전", 5, 10, Checkable},
        {Item, nullptr, &TFrmVireoMain::miVideoRotateUD90, &TFrmVireoMain::misVideoRotate, "miVideoRotateUD90", "상하반전 90도", 6, 10, Checkable},
        {Item, nullptr, &TFrmVireoMain::miVideoRotateUD270, &TFrmVireoMain::misVideoRotate, "miVideoRotateUD270", "상하반전 270도", 7, 10, Checkable},
        {Sub, &TFrmVireoMain::misAudioFunc, nullptr, nullptr, "misAudioFunc", "음성 기능", 0, 0, 0},
        {Sub, &TFrmVireoMain::misAudioSelect, nullptr, &TFrmVireoMain::misAudioFunc, "misAudioSelect", "음성 선택", 0, 0, 0},
        {Item, nullptr, &TFrmVireoMain::miAudioVolumeUp, &TFrmVireoMain::misAudioFunc, "miAudioVolumeUp", "볼륨 증가", 0, 0, 0},
        {Item, nullptr, &TFrmVireoMain::miAudioVolumeDown, &TFrmVireoMain::misAudioFunc, "miAudioVolumeDown", "볼륨 감소", 1, 0, 0},
        {Item, nullptr, &TFrmVireoMain::miAudioMute, &TFrmVireoMain::misAudioFunc, "miAudioMute", "소리 끔", 0, 0, 0},
        {Sub, &TFrmVireoMain::misSubFunc, nullptr, nullptr, "misSubFunc", "자막 기능", 0, 0, 0},
        {Sub, &TFrmVireoMain::misSubSelect, nullptr, &TFrmVireoMain::misSubFunc, "misSubSelect", "자막 선택", 0, 0, 0},
        {Item, nullptr, &TFrmVireoMain::miSubShow, &TFrmVireoMain::misSubFunc, "miSubShow", "자막 켜기", 0, 0, Checked},
        {Sub, &TFrmVireoMain::misSubSync, nullptr, &TFrmVireoMain::misSubFunc, "misSubSync", "자막 싱크", 0, 0, 0},
        {Item, nullptr, &TFrmVireoMain::miSubSyncInit, &TFrmVireoMain::misSubSync, "miSubSyncInit", "자막 싱크 초기화", 0, 0, 0},
        {Item, nullptr, &TFrmVireoMain::miSubAfterSync05, &TFrmVireoMain::misSubSync, "miSubAfterSync05", "자막 0.5초 앞으로", 1, 0, 0},
        {Item, nullptr, &TFrmVireoMain::miSubBeforeSync05, &TFrmVireoMain::misSubSync, "miSubBeforeSync05", "자막 0.5초 뒤로", 2, 0, 0},
        {Item, nullptr, &TFrmVireoMain::miSubAfterSync5, &TFrmVireoMain::misSubSync, "miSubAfterSync5", "자막 5초 앞으로", 3, 0, 0},
        {Item, nullptr, &TFrmVireoMain::miSubBeforeSync5, &TFrmVireoMain::misSubSync, "miSubBeforeSync5", "자막 5초 뒤로", 4, 0, 0},
        {Sep, nullptr, &TFrmVireoMain::miLineTemp2_Mac, nullptr, "miLineTemp2_Mac", "-", 0, 0, 0},
        {Item, nullptr, &TFrmVireoMain::miAbout, nullptr, "miAbout", "About", 0, 0, 0},
        {Sub, &TFrmVireoMain::misUILanguage, nullptr, nullptr, "misUILanguage", "언어 설정", 0, 0, 0},
        {Item, nullptr, &TFrmVireoMain::miLangAutoSelect, &TFrmVireoMain::misUILanguage, "miLangAutoSelect", "자동 선택", 0, 40, Checkable | Checked},
        {Sep, nullptr, &TFrmVireoMain::miLineTemp3, nullptr, "miLineTemp3", "-", 0, 0, 0},
        {Item, nullptr, &TFrmVireoMain::miAppClose, nullptr, "miAppClose", "종료", 0, 0, 0},
    };

    for (const auto &entry : tree) {
        QMenu *parentMenu = entry.parent ? this->*entry.parent : DefaultMenuItems;
        const QString name = QLatin1String(entry.name);
        const QString text = QString::fromUtf8(entry.text);
        QAction *action;
        if (entry.kind == Sub) {
            auto *menu = new QMenu(text, parentMenu);
            menu->setObjectName(name);
            this->*entry.menu = menu;
            action = menu->menuAction();
            parentMenu->addMenu(menu);
        } else {
            action = new QAction(text, parentMenu);
            action->setSeparator(entry.kind == Sep);
            this->*entry.action = action;
            parentMenu->addAction(action);
        }
        action->setObjectName(name);
        action->setData(entry.tag);
        action->setProperty("groupIndex", entry.group);
        // A check mark needs a checkable item; the auto-checking ones toggle
        // themselves, the others are set by their command.
        action->setCheckable(entry.flags & (Checkable | Checked));
        action->setChecked(entry.flags & Checked);
        if (entry.group) {
            QActionGroup *group = MenuGroup(entry.group);
            if (!group) {
                group = new QActionGroup(this);
                group->setObjectName(QStringLiteral("MenuGroup%1").arg(entry.group));
                group->setProperty("groupIndex", entry.group);
                group->setExclusive(true);
                FMenuGroups.append(group);
            }
            group->addAction(action);
        }
    }
}

QActionGroup *TFrmVireoMain::MenuGroup(int group) const {
    for (QActionGroup *g : FMenuGroups)
        if (g->property("groupIndex").toInt() == group)
            return g;
    return nullptr;
}

void TFrmVireoMain::SetButtonImage(QToolButton *button, int index) {
    button->setProperty("imageIndex", index);
    button->setIcon(ImgList.value(index));
}

void TFrmVireoMain::ConnectCommands() {
    const struct {
        QToolButton *button;
        void (TFrmVireoMain::*command)();
    } buttons[] = {
        {BtnFileOpen, &TFrmVireoMain::BtnFileOpenClick},
        {BtnPrevPlay, &TFrmVireoMain::BtnPrevPlayClick},
        {BtnMediaPlay, &TFrmVireoMain::BtnMediaPlayClick},
        {BtnNextPlay, &TFrmVireoMain::BtnNextPlayClick},
        {BtnMediaStop, &TFrmVireoMain::BtnMediaStopClick},
    };
    for (const auto &b : buttons)
        connect(b.button, &QToolButton::clicked, this, b.command);

    const struct {
        QAction *action;
        void (TFrmVireoMain::*command)();
        // The command sets the check mark itself: Qt's own toggle is undone.
        bool ownsCheckMark;
    } commands[] = {
        {miFileOpen, &TFrmVireoMain::BtnFileOpenClick, false},
        {miMediaPlay, &TFrmVireoMain::BtnMediaPlayClick, false},
        {miMediaPause, &TFrmVireoMain::BtnMediaPlayClick, false},
        {miMediaStop, &TFrmVireoMain::BtnMediaStopClick, false},
        {miFullScreen, &TFrmVireoMain::miFullScreenClick, true},
        {miAspectration, &TFrmVireoMain::miAspectrationClick, true},
        {miAudioMute, &TFrmVireoMain::miAudioMuteClick, true},
        {miSubShow, &TFrmVireoMain::miSubShowClick, true},
        {miSnapShot, &TFrmVireoMain::miSnapShotClick, false},
        {miAppClose, &TFrmVireoMain::miAppCloseClick, false},
        {miAbout, &TFrmVireoMain::miAboutClick, false},
        {miMediaInfoShow, &TFrmVireoMain::miMediaInfoShowClick, false},
    };
    for (const auto &c : commands) {
        QAction *action = c.action;
        if (c.ownsCheckMark)
            action->setCheckable(true);
        const auto command = c.command;
        const bool owns = c.ownsCheckMark;
        connect(action, &QAction::triggered, this, [this, action, command, owns](bool checked) {
            if (owns)
                action->setChecked(!checked);
            (this->*command)();
        });
    }

    // Menu commands stay reachable while the menu bar is hidden in full screen.
    for (QAction *action : DefaultMenuItems->findChildren<QAction *>())
        if (!action->isSeparator() && !action->menu())
            addAction(action);

    // Pointer moves anywhere in the window, the menu bar and the control bar
    // included, show the pointer; those over the media area decide whether
    // the control bar shows in full screen. The moves of widgets that do not
    // track the mouse reach their tracking ancestors, and the application
    // passes every widget's events through one filter.
    for (QWidget *surface : {centralWidget(), pnlMedia})
        surface->setMouseTracking(true);
    qApp->installEventFilter(this);
}
