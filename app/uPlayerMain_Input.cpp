// The menu bar with its shortcuts, the window's key handler and the mouse over
// the media area: window drag, wheel volume and the pointer that hides after
// three seconds without movement.
#include "uPlayerMain.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>

void TFrmVireoMain::MenuBarCreate() {
    // X11 has no global application menu: the application's own menu is the
    // first menu of the window's bar.
    FMenuItemRoot = new QMenu(QStringLiteral("Vireo"), this);
    for (QAction *item : {miAbout, misUILanguage->menuAction(), miLineTemp3, miAppClose}) {
        DefaultMenuItems->removeAction(item);
        FMenuItemRoot->addAction(item);
    }
    MacMainMenu->addMenu(FMenuItemRoot);
    const QList<QAction *> rest = DefaultMenuItems->actions();
    for (QAction *item : rest) {
        DefaultMenuItems->removeAction(item);
        MacMainMenu->addAction(item);
    }
    // The last menu of the bar; a separator cannot carry a title.
    miLineTemp2_Mac->setSeparator(false);
    miLineTemp2_Mac->setText(QStringLiteral("검색"));

    // Each key is bound once: two bindings of one key (Shift+] beside }) would
    // make neither fire.
    const struct {
        QAction *item;
        QKeyCombination key;
    } shortcuts[] = {
        {miFileOpen, Qt::CTRL | Qt::Key_O},
        {miMediaSeek30Back, Qt::CTRL | Qt::Key_Left},
        {miMediaSeek30Front, Qt::CTRL | Qt::Key_Right},
        {miAppClose, Qt::CTRL | Qt::Key_Q},
        {miFastMediaPlay, Qt::CTRL | Qt::Key_Equal},
        {miSlowMediaPlay, Qt::CTRL | Qt::Key_Minus},
        {miMediaSpeedInit, Qt::CTRL | Qt::Key_0},
        {miSubSyncInit, QKeyCombination(Qt::Key_Backslash)},
        {miSubAfterSync05, QKeyCombination(Qt::Key_BracketRight)},
        {miSubBeforeSync05, QKeyCombination(Qt::Key_BracketLeft)},
        {miSubAfterSync5, QKeyCombination(Qt::Key_BraceRight)},
        {miSubBeforeSync5, QKeyCombination(Qt::Key_BraceLeft)},
        {miMediaPause, QKeyCombination(Qt::Key_Space)},
        {miFullScreen, QKeyCombination(Qt::Key_Return)},
        {miAudioVolumeUp, QKeyCombination(Qt::Key_Up)},
        {miAudioVolumeDown, QKeyCombination(Qt::Key_Down)},
        {miMediaSeek5Back, QKeyCombination(Qt::Key_Left)},
        {miMediaSeek5Front, QKeyCombination(Qt::Key_Right)},
    };
    for (const auto &s : shortcuts)
        s.item->setShortcut(QKeySequence(s.key));
}

void TFrmVireoMain::keyPressEvent(QKeyEvent *event) {
    OnCtrlKeyDown(event->key(), event->text(), event->modifiers());
    // Every key ends here, bound or not.
    event->accept();
}

void TFrmVireoMain::OnCtrlKeyDown(int key, const QString &text, Qt::KeyboardModifiers shift) {
    // The menu shortcuts take their keys first; what reaches this handler
    // runs the same commands, so one press runs one command.
    const bool command = shift & Qt::ControlModifier;
    if (key == Qt::Key_Right)
        QVNMediaSeek(command ? 3 : 2);
    if (key == Qt::Key_Left)
        QVNMediaSeek(command ? 1 : 0);
    if (key == Qt::Key_Up)
        VolumeChange(false);
    if (key == Qt::Key_Down)
        VolumeChange(true);
    if (key == Qt::Key_Return)
        FullScreenChange();
    // The way out of full screen users try first; in a window it does nothing.
    if (key == Qt::Key_Escape && isFullScreen())
        FullScreenChange();
    if (text == QLatin1String(" "))
        BtnMediaPlayClick();
    if (key == Qt::Key_O && command)
        BtnFileOpenClick();
    const struct {
        const char *character;
        QAction *item;
    } subtitleKeys[] = {{"]", miSubAfterSync05}, {"[", miSubBeforeSync05}, {"}", miSubAfterSync5},
                        {"{", miSubBeforeSync5}, {"\\", miSubSyncInit}};
    for (const auto &k : subtitleKeys)
        if (text == QLatin1String(k.character))
            OnSubtitleSyncMenuItem(k.item);
    if (key == Qt::Key_Equal && command)
        OnSetRateMenuItem(miFastMediaPlay);
    if (key == Qt::Key_Minus && command)
        OnSetRateMenuItem(miSlowMediaPlay);
    if (key == Qt::Key_0 && command)
        OnSetRateMenuItem(miMediaSpeedInit);
    if (key == Qt::Key_Q && command)
        close();
}

void TFrmVireoMain::OnCtrlMouseDown(Qt::MouseButton button, QPoint globalPos) {
    if (button != Qt::LeftButton)
        return;
    FDrag.Press(globalPos);
}

bool TFrmVireoMain::OnCtrlMouseEvent(QObject *watched, QEvent *event) {
    // The media area: the panel over it and the video view; the control bar
    // does not drag the window.
    if (watched != pnlMedia && (!FMediaViewWindow || watched != FMediaViewWindow))
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *press = static_cast<QMouseEvent *>(event);
        OnCtrlMouseDown(press->button(), press->globalPosition().toPoint());
        return true;
    }
    case QEvent::MouseMove: {
        auto *move = static_cast<QMouseEvent *>(event);
        if (FDrag.Armed() && (move->buttons() & Qt::LeftButton))
            FDrag.Follow(this, move->globalPosition().toPoint());
        return false;
    }
    case QEvent::MouseButtonRelease:
        FDrag.Release();
        return false;
    default:
        return false;
    }
}

void TFrmVireoMain::wheelEvent(QWheelEvent *event) {
    const QPoint delta = event->angleDelta();
    OnCtrlMouseWheel(delta.y() != 0 ? delta.y() : delta.x());
}

void TFrmVireoMain::OnCtrlMouseWheel(int delta) { VolumeChange(delta < 0); }

void TFrmVireoMain::PointerShow() {
    if (cursor().shape() != FOldCursor || pnlMedia->cursor().shape() != FOldCursor) {
        setCursor(FOldCursor);
        pnlMedia->setCursor(FOldCursor);
        if (FMediaViewWindow)
            FMediaViewWindow->setCursor(FOldCursor);
    }
    tmMouseOver->stop();
    tmMouseOver->start();
}

void TFrmVireoMain::tmMouseOverTimer() {
    // The video view is a window of its own and needs the blank pointer too.
    setCursor(Qt::BlankCursor);
    pnlMedia->setCursor(Qt::BlankCursor);
    if (FMediaViewWindow)
        FMediaViewWindow->setCursor(Qt::BlankCursor);
    tmMouseOver->stop();
}

bool TFrmVireoMain::PointerHidden() const {
    return cursor().shape() == Qt::BlankCursor && pnlMedia->cursor().shape() == Qt::BlankCursor;
}

void TFrmVireoMain::miAppCloseClick() { close(); }

void TFrmVireoMain::miAboutClick() { ShowAboutForm(); }

void TFrmVireoMain::miMediaInfoShowClick() {
    if (FIsMediaPlay)
        ShowMediaInfoForm();
}
