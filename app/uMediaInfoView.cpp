#include "uMediaInfoView.h"

TFrmMediaInfoView *FrmMediaInfoView = nullptr;

TFrmMediaInfoView::TFrmMediaInfoView(QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmMediaInfoView"));
}
