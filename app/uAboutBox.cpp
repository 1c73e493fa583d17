#include "uAboutBox.h"

TFrmAbout *FrmAbout = nullptr;

TFrmAbout::TFrmAbout(QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmAbout"));
}
