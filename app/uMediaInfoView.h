// The media-information dialog; made once at start-up, shown and hidden by the
// main window.
#pragma once

#include <QDialog>

class TFrmMediaInfoView : public QDialog {
    Q_OBJECT

public:
    explicit TFrmMediaInfoView(QWidget *parent = nullptr);
};

extern TFrmMediaInfoView *FrmMediaInfoView;
