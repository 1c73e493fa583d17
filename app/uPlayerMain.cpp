#include "uPlayerMain.h"

#include "Application.h"
#include "UIThread.h"
#include "UserPaths.h"
#include "uQVNHeader.h"
#include "uZOLTUtils.h"
#include "uZOLTVars.h"

#include <gst/gst.h>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>
#include <QToolButton>

#include <pthread.h>

#include <chrono>

namespace qh = uQVNHeader;

TFrmVireoMain *FrmVireoMain = nullptr;

namespace {

// Design size of the form's client area; children keep their anchored edges
// at the same distance from the parent's edges when the parent is resized.
constexpr int cFormWidth = 763;
constexpr int cFormHeight = 400;
constexpr int cCtrlBarHeight = 60;

const char *const cMediaExtensions = ".wmv,.mp4,.mkv,.avi,.mov,.m2t,.ts,.flv,.mp3,.wav,.wma,.ogg,.spx";
const char *const cOSDFont = "NanumGothic bold, 20";
const char *const cSubtitleEncoding = "UHC";

// Lays a parent's children out the way the form describes them: aligned to
// the bottom or the client area, or anchored to edges of the parent.
class TFormLayout : public QObject {
public:
    enum Align { alNone, alClient, alMostBottom };

    TFormLayout(QWidget *parent, QSize design) : QObject(parent), FDesign(design) {
        parent->installEventFilter(this);
    }
    void add(QWidget *child, Qt::Edges anchors, Align align = alNone) {
        FEntries.append({child, child->geometry(), anchors, align});
    }
    void apply() {
        auto *parent = static_cast<QWidget *>(this->parent());
        const int dw = parent->width() - FDesign.width();
        const int dh = parent->height() - FDesign.height();
        for (const Entry &e : FEntries) {
            if (!e.widget)
                continue;
            QRect r = e.design;
            if (e.align == alMostBottom) {
                r = QRect(0, parent->height() - r.height(), parent->width(), r.height());
            } else if (e.align == alClient) {
                r = QRect(0, 0, parent->width(), parent->height() - FBottomReserve);
            } else {
                // Autosized or later resized children keep their own size
                // along an edge they are not stretched by.
                r.setSize(e.widget->size());
                if (e.anchors & Qt::RightEdge) {
                    if (e.anchors & Qt::LeftEdge)
                        r.setWidth(e.design.width() + dw);
                    else
                        r.moveLeft(r.left() + dw);
                }
                if (e.anchors & Qt::BottomEdge) {
                    if (e.anchors & Qt::TopEdge)
                        r.setHeight(e.design.height() + dh);
                    else
                        r.moveTop(r.top() + dh);
                }
            }
            e.widget->setGeometry(r);
        }
    }
    // Height kept free at the bottom for a MostBottom sibling.
    void reserveBottom(int height) { FBottomReserve = height; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == parent() && event->type() == QEvent::Resize)
            apply();
        return false;
    }

private:
    struct Entry {
        QPointer<QWidget> widget;
        QRect design;
        Qt::Edges anchors;
        Align align;
    };
    QSize FDesign;
    QList<Entry> FEntries;
    int FBottomReserve = 0;
};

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

QProgressBar *MakeBar(QWidget *parent, const char *name, QRect geometry, int value) {
    auto *bar = new QProgressBar(parent);
    bar->setObjectName(QLatin1String(name));
    bar->setOrientation(Qt::Horizontal);
    bar->setTextVisible(false);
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

// ---- construction ----------------------------------------------------------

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
    formLayout->reserveBottom(cCtrlBarHeight);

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

// ---- life cycle ------------------------------------------------------------

void TFrmVireoMain::FormCreate() {
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Vireo"));
    setWindowTitle(QStringLiteral("Vireo"));

    if (FApplicationPath.isEmpty())
        FApplicationPath = platform::ExecutableFolder();
    FApplicationPath = AddBackSlash(FApplicationPath);

    FUserLibPath = AddBackSlash(platform::UserConfigFolder()) + QStringLiteral("Vireo/");
    QDir().mkpath(FUserLibPath);

    lbCurrTime->setText(QStringLiteral("00:00:00"));
    lbCurrTime->adjustSize();
    lbDurTime->setText(QStringLiteral("00:00:00"));
    lbDurTime->adjustSize();

    FOldCursor = cursor().shape();
    FCursorPos = QPoint(0, 0);

    setMinimumSize(470, 80);
    FMainView = centralWidget();

    pbDur->setFixedHeight(pbDur->height() - 1);
    pbVolume->setFixedHeight(pbVolume->height() - 1);

    lbOSDMsg->clear();

    if (auto *app = dynamic_cast<platform::TVireoApplication *>(QCoreApplication::instance()))
        app->OnException = &TFrmVireoMain::AppException;

    // The settings' built-in defaults.
    FLanguageIndex = 0;
    FSubFontName = QStringLiteral("Gulim");
    FSubFontSize = 15;

    FMediaInfoStrs = std::make_unique<QStringList>();
    FPlayFileList = std::make_unique<QStringList>();
    FMediaExtList = std::make_unique<QStringList>(
        QString::fromLatin1(cMediaExtensions).split(QLatin1Char(',')));

    FCurrVersion = GetAppVersionStr();

    pnlMainCtrl->setEnabled(false);
    GIsQVNReady.store(false, std::memory_order_release);
    FMediaRate = 1.0;

    resize(cFormWidth, cFormHeight);
    QVNStartEngineThread();
}

void TFrmVireoMain::showEvent(QShowEvent *event) {
    QMainWindow::showEvent(event);
    if (!FShownOnce) {
        FShownOnce = true;
        FormShow();
    }
}

void TFrmVireoMain::FormShow() {}

void TFrmVireoMain::FormDestroy() {
    FDestroying = true;
    FMediaInfoStrs.reset();
    FPlayFileList.reset();
    FMediaExtList.reset();

    QVNFinally();

    if (auto *app = dynamic_cast<platform::TVireoApplication *>(QCoreApplication::instance()))
        if (app->OnException == &TFrmVireoMain::AppException)
            app->OnException = nullptr;
    FMainView = nullptr;
    if (FrmVireoMain == this)
        FrmVireoMain = nullptr;
}

void TFrmVireoMain::AppException(QObject *, std::exception_ptr) {}

// ---- engine thread ---------------------------------------------------------

void TFrmVireoMain::QVNStartEngineThread() {
    // The engine thread gets its start values now, on this thread, so it never
    // reads widgets or settings that this thread may be changing.
    TQVNStartParams params;
    params.volume = pbVolume->value() / 100.0;
    params.subtitleFont = (FSubFontName + QStringLiteral(", ") + QString::number(FSubFontSize)).toUtf8();
    {
        std::lock_guard lock(FQVNStartLock);
        FQVNStopRequest = false;
    }
    FQVNThreadDone.store(false, std::memory_order_release);
    ++FQVNStartCount;
    FQVNInitThread = std::thread([this, params] {
        pthread_setname_np(pthread_self(), "QVNEngine");
        QVNInitStart(params);
        FQVNThreadDone.store(true, std::memory_order_release);
        platform::WakeWaiters();
    });
}

bool TFrmVireoMain::QVNStopRequested() {
    std::lock_guard lock(FQVNStartLock);
    return FQVNStopRequest;
}

void TFrmVireoMain::QVNInitStart(const TQVNStartParams &params) {
    if (!qh::QVNLibraryload(FApplicationPath + QLatin1String(qh::cQVNFrameworksDir)))
        return;
    try {
        PQVNHandle h = nullptr;
        {
            // A shutdown that came first finds no handle and this start gives
            // up; one that comes later finds the handle and ends its loop.
            std::lock_guard lock(FQVNStartLock);
            // An engine whose loop cannot be ended is never started: the
            // shutdown could not finish it.
            if (FQVNStopRequest || !qh::qvn_init || !qh::qvn_quit_main_loop)
                return;
            h = qh::qvn_init();
            FPQVNHandle.store(h, std::memory_order_release);
        }
        if (qh::QVNCall(qh::qvn_version, h)) {
            std::lock_guard lock(FQVNVersionLock);
            FQVNVersion = QString::asprintf("%u.%u.%u", h->stVersion.nMajor, h->stVersion.nMicro,
                                            h->stVersion.nMinor);
        }
        qh::QVNCall(qh::qvn_set_callback, h, static_cast<void *>(this), &QVNErrorCallback,
                    &QVNEOSCallback, &QVNStateChangedCallback, &QVNDurationCallback,
                    &QVNBufferingCallback, &QVNClockLostCallback, qvn_timer_cb(nullptr),
                    &QVNDelayedSeekCallback);
        qh::QVNCall(qh::qvn_init_volume, h, params.volume);
        qh::QVNCall(qh::qvn_open, h);
        qh::QVNCall(qh::qvn_set_subtitle_font, h, params.subtitleFont.constData());
        qh::QVNCall(qh::qvn_set_subtitle_encodings, h, cSubtitleEncoding);
        qh::QVNCall(qh::qvn_set_osd_init, h, 0xFFFFE400u, 0, 2, 0xFF000000u, 1, 1);
        qh::QVNCall(qh::qvn_set_osd_font, h, cOSDFont);

        if (!QVNStopRequested()) {
            platform::Synchronize([this] {
                pnlMainCtrl->setUpdatesEnabled(false);
                try {
                    pnlMainCtrl->setEnabled(true);
                    pnlMainCtrl->update(0, 0, pnlMainCtrl->width(), pnlMainCtrl->height());
                } catch (...) {
                    pnlMainCtrl->setUpdatesEnabled(true);
                    throw;
                }
                pnlMainCtrl->setUpdatesEnabled(true);
            });
        }
        {
            std::lock_guard lock(FQVNStartLock);
            if (!FQVNStopRequest)
                GIsQVNReady.store(true, std::memory_order_release);
        }
        // Always entered once the handle exists: a quit requested before the
        // loop runs is consumed here and the loop returns at once.
        qh::QVNCall(qh::qvn_main_loop, h);
    } catch (...) {
    }
}

PQVNHandle TFrmVireoMain::ReadyQVNHandle() const {
    if (!GIsQVNReady.load(std::memory_order_acquire))
        return nullptr;
    return FPQVNHandle.load(std::memory_order_acquire);
}

QString TFrmVireoMain::QVNVersion() const {
    std::lock_guard lock(FQVNVersionLock);
    return FQVNVersion;
}

void TFrmVireoMain::QVNFinally() {
    PQVNHandle h;
    {
        std::lock_guard lock(FQVNStartLock);
        GIsQVNReady.store(false, std::memory_order_release);
        FQVNStopRequest = true;
        h = FPQVNHandle.load(std::memory_order_acquire);
    }

    if (h && FIsMediaPlay) {
        qh::QVNCall(qh::qvn_stop, h);
        // Lets the stopped state reach the screen; skipped during the
        // tear-down, where no command may run any more.
        if (!FDestroying)
            QCoreApplication::processEvents();
    }

    if (FQVNInitThread.joinable()) {
        if (h)
            qh::QVNCall(qh::qvn_quit_main_loop, h);
        // The engine thread may be waiting for its one hand-over: keep
        // serving it while waiting for the thread.
        platform::WaitServing([this] { return FQVNThreadDone.load(std::memory_order_acquire); });
        FQVNInitThread.join();
    }

    if (h) {
        qh::QVNCall(qh::qvn_close, h);
        FPQVNHandle.store(nullptr, std::memory_order_release);
    }
    FQVNInitThread = std::thread();
    qh::QVNLibraryFree();
}

void TFrmVireoMain::QVNRestartAfterError() {
    if (FDestroying)
        return;
    QVNMediaStop();
    QVNFinally();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Errors of the engine just shut down can no longer arrive.
    FQVNRestartPending.store(false, std::memory_order_release);
    QVNStartEngineThread();
}

void TFrmVireoMain::QVNMediaStop() {
    if (!FIsMediaPlay)
        return;
}

// ---- engine handlers (engine thread) ----------------------------------------

void QVNErrorCallback(void *, void *, void *user_data) {
    auto *wnd = static_cast<TFrmVireoMain *>(user_data);
    if (!wnd || wnd->FQVNRestartPending.exchange(true, std::memory_order_acq_rel))
        return;
    // The restart ends the loop that delivered this error, so it runs later on
    // the user-interface thread; it is dropped if the window goes first.
    QMetaObject::invokeMethod(wnd, [wnd] { wnd->QVNRestartAfterError(); }, Qt::QueuedConnection);
}

void QVNEOSCallback(void *, void *, void *user_data) {
    auto *wnd = static_cast<TFrmVireoMain *>(user_data);
    if (!wnd)
        return;
    QMetaObject::invokeMethod(wnd, [wnd] { wnd->QVNMediaStop(); }, Qt::QueuedConnection);
}

void QVNStateChangedCallback(void *, void *message, void *user_data) {
    auto *wnd = static_cast<TFrmVireoMain *>(user_data);
    PQVNHandle h = wnd ? wnd->QVNHandle() : nullptr;
    if (!h || !message)
        return;
    std::atomic_ref<int32_t>(h->eState).store(static_cast<int32_t>(GST_MESSAGE_TYPE(message)),
                                              std::memory_order_relaxed);
}

void QVNDurationCallback(void *, void *, void *user_data) {
    auto *wnd = static_cast<TFrmVireoMain *>(user_data);
    PQVNHandle h = wnd ? wnd->QVNHandle() : nullptr;
    if (!h)
        return;
    std::atomic_ref<int64_t>(h->llDuration).store(-2, std::memory_order_relaxed);
}

void QVNBufferingCallback(void *, void *, void *) {}

void QVNClockLostCallback(void *, void *, void *user_data) {
    auto *wnd = static_cast<TFrmVireoMain *>(user_data);
    PQVNHandle h = wnd ? wnd->QVNHandle() : nullptr;
    if (!h)
        return;
    if (std::atomic_ref<int32_t>(h->eTarget_State).load(std::memory_order_relaxed) >= 4) {
        qh::QVNCall(qh::qvn_pause, h);
        qh::QVNCall(qh::qvn_play, h);
    }
}

int32_t QVNDelayedSeekCallback(void *user_data) {
    auto *wnd = static_cast<TFrmVireoMain *>(user_data);
    PQVNHandle h = wnd ? wnd->ReadyQVNHandle() : nullptr;
    if (!h)
        return 1;
    qh::QVNCall(qh::qvn_seek, h,
                std::atomic_ref<int64_t>(h->llDesired_Position).load(std::memory_order_relaxed));
    if (platform::IsUIThread())
        QCoreApplication::processEvents();
    qh::QVNCall(qh::qvn_set_rate, h, wnd->FMediaRate);
    return 1;
}
