// The About dialog; made once at start-up, shown and hidden by the main window.
#pragma once

#include <QDialog>
#include <QLabel>

#include <functional>

class QPushButton;

// A label that opens something when clicked.
class TLinkLabel : public QLabel {
public:
    using QLabel::QLabel;
    std::function<void()> OnClick;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};

class TFrmAbout : public QDialog {
    Q_OBJECT

public:
    explicit TFrmAbout(QWidget *parent = nullptr);
    ~TFrmAbout() override;

    QPushButton *BtnOK = nullptr;
    QLabel *lbPrjName = nullptr;
    QLabel *lbVersion = nullptr;
    TLinkLabel *lbCoreInfo = nullptr;
    TLinkLabel *lbHomeURL = nullptr;
    TLinkLabel *lbForumURL = nullptr;
    // What a click on the home and forum labels opens, set at every show;
    // empty without the maker's home page in the settings.
    QString HomeURL;
    QString ForumURL;

    void BtnOKClick();
    void lbCoreInfoClick();
    void lbHomeURLClick();
    void lbForumURLClick();

private:
    void FormCreate();
};

extern TFrmAbout *FrmAbout;
