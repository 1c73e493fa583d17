// The About dialog; made once at start-up, shown and hidden by the main window.
#pragma once

#include <QDialog>

class TFrmAbout : public QDialog {
    Q_OBJECT

public:
    explicit TFrmAbout(QWidget *parent = nullptr);
};

extern TFrmAbout *FrmAbout;
