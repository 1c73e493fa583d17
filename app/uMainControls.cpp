// The main window's components, placed and styled as the form designs them.
#include "uMainControls.h"

#include "ProgressBar.h"
#include "uFormLayout.h"

#include <QLabel>
#include <QTimer>
#include <QToolButton>

namespace {

// Each time label is 44 by 15 pixels at top 3 in an 11-pixel font on one line; callers choose only
// the left edge.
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

// Bars run from 0 to 100, so the value is a percentage. pbDur starts empty and pbVolume starts
// full.
platform::TProgressBar *MakeBar(QWidget *parent, const char *name, QRect geometry, int value) {
    auto *bar = new platform::TProgressBar(parent);
    bar->setObjectName(QLatin1String(name));
    bar->setRange(0, 100);
    bar->setValue(value);
    bar->setGeometry(geometry);
    return bar;
}

// The picture is scaled once to the geometry's size with its aspect kept, then centred. A missing
// resource leaves an empty label.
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

void TMainControls::CreateControls(QWidget *form, QWidget *client, TFormLayout *layout) {
    // ImgList takes the icons in this order, and SetButtonImage looks them up by position.
    static const char *const pictures[] = {":/images/imOpen.png", ":/images/imPrev.png",
                                           ":/images/imPlay.png", ":/images/imPause.png",
                                           ":/images/imNext.png", ":/images/imStop.png"};
    for (const char *picture : pictures)
        ImgList.append(QIcon(QString::fromLatin1(picture)));

    pnlMedia = new QWidget(client);
    pnlMedia->setObjectName(QStringLiteral("pnlMedia"));
    pnlMedia->setProperty("styleLookup", QStringLiteral("TPanel"));
    pnlMedia->setGeometry(0, 0, cFormWidth, cFormHeight - cCtrlBarHeight);
    // As a client-aligned child, it fills the parent above the bottom bar on each resize; this
    // geometry only holds until the first one.
    layout->add(pnlMedia, {}, TFormLayout::alClient);

    pnlMainCtrl = new QWidget(client);
    pnlMainCtrl->setObjectName(QStringLiteral("pnlMainCtrl"));
    pnlMainCtrl->setAttribute(Qt::WA_StyledBackground);
    pnlMainCtrl->setGeometry(0, cFormHeight - cCtrlBarHeight, cFormWidth, cCtrlBarHeight);
    // The bar keeps its own height across the full width, and that height is what BottomHeight
    // takes from the media panel.
    layout->add(pnlMainCtrl, {}, TFormLayout::alMostBottom);
    // This second layout, owned by the bar, moves the controls anchored inside it relative to the
    // bar's design size.
    auto *barLayout = new TFormLayout(pnlMainCtrl, QSize(cFormWidth, cCtrlBarHeight));

    // lbCurrTime is not added to barLayout, so it stays at its design place at the left.
    lbCurrTime = MakeTimeLabel(pnlMainCtrl, "lbCurrTime", 13);
    lbDurTime = MakeTimeLabel(pnlMainCtrl, "lbDurTime", 704);
    // Anchored top and right, it follows the bar's right edge: a bar 100 pixels wider than
    // designed moves it from x 704 to 804.
    barLayout->add(lbDurTime, Qt::TopEdge | Qt::RightEdge);

    pbDur = MakeBar(pnlMainCtrl, "pbDur", QRect(74, 6, 615, 10), 0);
    // Left and right anchors stretch the bar: its width becomes 615 plus the change in the bar
    // panel's width.
    barLayout->add(pbDur, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge);

    pnlPlayCtrl = new QWidget(pnlMainCtrl);
    pnlPlayCtrl->setObjectName(QStringLiteral("pnlPlayCtrl"));
    pnlPlayCtrl->setProperty("styleLookup", QStringLiteral("Panel1Style1"));
    pnlPlayCtrl->setAttribute(Qt::WA_StyledBackground);
    // This panel is not added to a layout, so the buttons keep their fixed place when the window
    // is resized.
    pnlPlayCtrl->setGeometry(201, 21, 236, 32);

    const struct {
        // A pointer to member lets one loop create every button and store it in its own field.
        QToolButton *TMainControls::*member;
        const char *name;
        int x;
        int image;
    } buttons[] = {
        {&TMainControls::BtnFileOpen, "BtnFileOpen", 5, imOpen},
        {&TMainControls::BtnPrevPlay, "BtnPrevPlay", 56, imPrev},
        {&TMainControls::BtnMediaPlay, "BtnMediaPlay", 107, imPlay},
        {&TMainControls::BtnNextPlay, "BtnNextPlay", 158, imNext},
        {&TMainControls::BtnMediaStop, "BtnMediaStop", 209, imStop},
    };
    for (const auto &b : buttons) {
        auto *button = new QToolButton(pnlPlayCtrl);
        button->setObjectName(QLatin1String(b.name));
        button->setGeometry(b.x, 6, 22, 22);
        button->setIconSize(QSize(16, 16));
        button->setAutoRaise(true);
        button->setCursor(Qt::PointingHandCursor);
        // NoFocus keeps a click from taking the keyboard focus.
        button->setFocusPolicy(Qt::NoFocus);
        this->*b.member = button;
        // Besides setting the icon, this records the index in the "imageIndex" property.
        SetButtonImage(button, b.image);
    }

    pbVolume = MakeBar(pnlMainCtrl, "pbVolume", QRect(680, 34, 72, 8), 100);
    pbVolume->setCursor(Qt::PointingHandCursor);
    barLayout->add(pbVolume, Qt::TopEdge | Qt::RightEdge);

    ImLogo = MakeImage(pnlMainCtrl, "ImLogo", QRect(17, 29, 92, 18), QStringLiteral(":/images/ImLogo.png"));
    ImSound = MakeImage(pnlMainCtrl, "ImSound", QRect(664, 30, 12, 15), QStringLiteral(":/images/ImSound.png"));
    barLayout->add(ImSound, Qt::TopEdge | Qt::RightEdge);

    // Both timers only get their intervals here; they are neither started nor connected.
    tmMouseOver = new QTimer(form);
    tmMouseOver->setObjectName(QStringLiteral("tmMouseOver"));
    tmMouseOver->setInterval(3000);

    lbOSDMsg = new QLabel(client);
    lbOSDMsg->setObjectName(QStringLiteral("lbOSDMsg"));
    lbOSDMsg->setGeometry(8, 8, 105, 27);
    lbOSDMsg->setWordWrap(false);
    // A control of its own on the platform, so it can stay above the video.
    lbOSDMsg->setAttribute(Qt::WA_DontCreateNativeAncestors);
    lbOSDMsg->setAttribute(Qt::WA_NativeWindow);
    // This uses the same family, weight and size number as the engine's own on-screen text.
    QFont osdFont(QStringLiteral("NanumGothic"));
    osdFont.setPixelSize(20);
    osdFont.setBold(true);
    lbOSDMsg->setFont(osdFont);
    QPalette osdPalette = lbOSDMsg->palette();
    osdPalette.setColor(QPalette::WindowText, Qt::yellow);
    lbOSDMsg->setPalette(osdPalette);

    tmOSDMsg = new QTimer(form);
    tmOSDMsg->setObjectName(QStringLiteral("tmOSDMsg"));
    tmOSDMsg->setInterval(1000);
}

void TMainControls::SetButtonImage(QToolButton *button, int index) {
    button->setProperty("imageIndex", index);
    // For an index outside ImgList, QList::value returns an empty icon rather than reading out of
    // range.
    button->setIcon(ImgList.value(index));
}
