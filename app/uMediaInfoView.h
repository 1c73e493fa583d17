// The media-information dialog; made once at start-up, shown and hidden by the
// main window.
#pragma once

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

class TFrmMediaInfoView : public QDialog {
    Q_OBJECT

public:
    explicit TFrmMediaInfoView(QWidget *parent = nullptr);
    ~TFrmMediaInfoView() override;

    QPlainTextEdit *mmoMediaInfo = nullptr;
    QPushButton *BtnOK = nullptr;

    void BtnOKClick();

private:
    void FormCreate();
};

extern TFrmMediaInfoView *FrmMediaInfoView;
