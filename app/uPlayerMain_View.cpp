// The video view of a playback, the layout of the view and the control bar in
// window mode and full screen, and the fill-the-window toggle.
#include "uPlayerMain.h"

#include "DisplaySync.h"
#include "uFormLayout.h"
#include "uQVNHeader.h"

#include <QAction>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QTimer>

namespace qh = uQVNHeader;

void TFrmVireoMain::MediaViewerInit() {
    if (!FMediaViewWindow) {
        // A native window of its own for the video sink to draw into, black
        // until the first picture.
        auto *view = new QWidget(centralWidget());
        view->setObjectName(QStringLiteral("MediaView"));
        view->setAttribute(Qt::WA_NativeWindow);
        view->setAttribute(Qt::WA_DontCreateNativeAncestors);
        QPalette black = view->palette();
        black.setColor(QPalette::Window, Qt::black);
        view->setPalette(black);
        view->setAutoFillBackground(true);
        view->setMouseTracking(true);
        FMediaViewWindow = view;
    }
    FMediaView = FMediaViewWindow;
    // The frame above the control bar at its current height.
    FFormLayout->apply();
    FMediaView->setGeometry(pnlMainCtrl->x(), 0, pnlMedia->width(), pnlMedia->height());
    FMediaView->show();
    FMediaView->raise();
    // The message label stays above the picture.
    lbOSDMsg->raise();
}

void TFrmVireoMain::MediaViewerFinally() {
    if (!FMediaView)
        return;
    FMediaView->hide();
    FMediaView = nullptr;
}

void TFrmVireoMain::SetCtrlBarHeight(int height) {
    if (pnlMainCtrl->height() != height) {
        pnlMainCtrl->resize(pnlMainCtrl->width(), height);
        FFormLayout->apply();
    }
}

void TFrmVireoMain::MediaViewSizeChange() {
    if (!FMediaView) {
        // Without a picture the bar has nothing to make room for: it shows in
        // both modes, so a playback that ends in full screen leaves the bar
        // to the screen and to the window it returns to.
        SetCtrlBarHeight(cCtrlBarHeight);
    } else {
        const QWidget *client = centralWidget();
        const bool full = isFullScreen();
        SetCtrlBarHeight(full ? 0 : cCtrlBarHeight);
        QRect frame(pnlMainCtrl->x(), 0, pnlMedia->width(), pnlMedia->height());
        if (full && FCursorPos.y() > client->height() - cCtrlBarHeight) {
            SetCtrlBarHeight(cCtrlBarHeight);
            frame = QRect(pnlMainCtrl->x(), 0, pnlMedia->width(), pnlMedia->height());
        } else if (full) {
            frame = QRect(pnlMedia->x(), 0, client->width(), client->height());
        }
        // Full screen lays out at every pointer move: redraw only what moved.
        if (FMediaView->geometry() != frame) {
            FMediaView->setGeometry(frame);
            RedrawPicture();
        }
    }
    // Every layout starts the idle-pointer count anew.
    tmMouseOver->stop();
    tmMouseOver->start();
}

void TFrmVireoMain::RedrawPicture() {
    PQVNHandle h = ReadyQVNHandle();
    if (!h)
        return;
    // The sink reads the view's size from the display server on its own
    // connection: the new size must have reached the server first. Then a
    // paused picture, which no new frame would redraw, shows at once in the
    // new layout, as a playing one does.
    platform::SyncDisplay();
    qh::QVNCall(qh::qvn_overlay_expose, h);
}

void TFrmVireoMain::FormResize() {
    const double left = centralWidget()->width() / 2.0 - pnlPlayCtrl->width() / 2.0;
    pnlPlayCtrl->move(static_cast<int>(left), pnlPlayCtrl->y());
    MediaViewSizeChange();
}

void TFrmVireoMain::resizeEvent(QResizeEvent *event) {
    QMainWindow::resizeEvent(event);
    FormResize();
}

void TFrmVireoMain::FullScreenChange() {
    if (isFullScreen()) {
        showNormal();
        menuBar()->show();
    } else {
        // The settings keep the window's place as a normal quit gives it,
        // the frame included.
        FWindowedFrame = QRect(pos(), size());
        menuBar()->hide();
        showFullScreen();
    }
    miFullScreen->setChecked(isFullScreen());
}

void TFrmVireoMain::miFullScreenClick() { FullScreenChange(); }

void TFrmVireoMain::miAspectrationClick() {
    PQVNHandle h = ReadyQVNHandle();
    if (!h)
        return;
    miAspectration->setChecked(!miAspectration->isChecked());
    // Checked fills the view; unchecked keeps the picture's aspect ratio.
    qh::QVNCall(qh::qvn_set_force_aspect_ratio, h, miAspectration->isChecked() ? 0 : 1);
}

void TFrmVireoMain::OnCtrlMouseMove(QPoint clientPos) {
    FCursorPos = clientPos;
    PointerShow();
    if (isFullScreen())
        MediaViewSizeChange();
}

bool TFrmVireoMain::eventFilter(QObject *watched, QEvent *event) {
    // Every event of the application passes here: only the mouse over this
    // window's own widgets counts.
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonDblClick)
        return OnCtrlMouseDoubleClick(watched, event) || QMainWindow::eventFilter(watched, event);
    if (type != QEvent::MouseMove && type != QEvent::MouseButtonPress &&
        type != QEvent::MouseButtonRelease)
        return QMainWindow::eventFilter(watched, event);
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || widget->window() != this || !centralWidget())
        return QMainWindow::eventFilter(watched, event);
    if (OnCtrlMouseEvent(watched, event))
        return true;
    if (type == QEvent::MouseMove) {
        auto *move = static_cast<QMouseEvent *>(event);
        OnCtrlMouseMove(centralWidget()->mapFromGlobal(move->globalPosition().toPoint()));
    }
    return QMainWindow::eventFilter(watched, event);
}

bool TFrmVireoMain::OnCtrlMouseDoubleClick(QObject *watched, QEvent *event) {
    // The picture only: the panel over the media area and the video view, not
    // the control bar.
    if (watched != pnlMedia && (!FMediaViewWindow || watched != FMediaViewWindow))
        return false;
    if (static_cast<QMouseEvent *>(event)->button() != Qt::LeftButton)
        return false;
    FullScreenChange();
    return true;
}
