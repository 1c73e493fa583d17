// The main window's components other than its menus, as the form designs
// them: the control bar with its time labels, seek and volume bars, play
// buttons and pictures, the media area, the message label and the timers.
#pragma once

#include <QIcon>
#include <QList>

class QLabel;
class QTimer;
class QToolButton;
class QWidget;
class TFormLayout;

namespace platform {
class TProgressBar;
}

// The window derives from this, so that the components answer to their
// design names on the window.
struct TMainControls {
    // Design size of the form's client area and the control bar's height.
    static constexpr int cFormWidth = 763;
    static constexpr int cFormHeight = 400;
    static constexpr int cCtrlBarHeight = 60;

    // Pictures of the play control buttons, by image index.
    enum { imOpen, imPrev, imPlay, imPause, imNext, imStop };

    QWidget *pnlMainCtrl = nullptr;
    QLabel *lbCurrTime = nullptr;
    QLabel *lbDurTime = nullptr;
    platform::TProgressBar *pbDur = nullptr;
    QWidget *pnlPlayCtrl = nullptr;
    QToolButton *BtnFileOpen = nullptr;
    QList<QIcon> ImgList;
    QToolButton *BtnPrevPlay = nullptr;
    QToolButton *BtnMediaPlay = nullptr;
    QToolButton *BtnNextPlay = nullptr;
    QToolButton *BtnMediaStop = nullptr;
    platform::TProgressBar *pbVolume = nullptr;
    QWidget *pnlMedia = nullptr;
    QLabel *ImLogo = nullptr;
    QLabel *ImSound = nullptr;
    QTimer *tmMouseOver = nullptr;
    QLabel *lbOSDMsg = nullptr;
    QTimer *tmOSDMsg = nullptr;

    // Shows picture `index` of ImgList on a play control button.
    void SetButtonImage(QToolButton *button, int index);

protected:
    // Builds them on `client`, the form's client area laid out by `layout`;
    // `form` owns the timers.
    void CreateControls(QWidget *form, QWidget *client, TFormLayout *layout);
};
