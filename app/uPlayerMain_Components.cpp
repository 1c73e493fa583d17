// The main window's making and unmaking, and the commands of its buttons and
// menu items.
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

    CreateControls(this, client, formLayout);

    MacMainMenu = menuBar();
    MacMainMenu->setObjectName(QStringLiteral("MacMainMenu"));
    CreateMenuTree(this);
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
