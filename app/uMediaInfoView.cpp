/*
 * Builds a fixed-size, non-modal dialog with a read-only text box and an OK button that only hides
 * it. The global FrmMediaInfoView points at the dialog and is cleared when that dialog is
 * destroyed.
 */
#include "uMediaInfoView.h"

#include <QPlainTextEdit>
#include <QPushButton>

TFrmMediaInfoView *FrmMediaInfoView = nullptr;

TFrmMediaInfoView::TFrmMediaInfoView(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("FrmMediaInfoView"));
    // Non-modal, so the main window stays usable while the report is shown.
    setModal(false);
    setFixedSize(379, 400);

    mmoMediaInfo = new QPlainTextEdit(this);
    mmoMediaInfo->setObjectName(QStringLiteral("mmoMediaInfo"));
    mmoMediaInfo->setReadOnly(true);
    mmoMediaInfo->setGeometry(16, 16, 347, 333);

    BtnOK = new QPushButton(QStringLiteral("BtnOK"), this);
    BtnOK->setObjectName(QStringLiteral("BtnOK"));
    BtnOK->setGeometry(153, 363, 81, 23);
    connect(BtnOK, &QPushButton::clicked, this, &TFrmMediaInfoView::BtnOKClick);
    setTabOrder(mmoMediaInfo, BtnOK);
    FormCreate();
}

TFrmMediaInfoView::~TFrmMediaInfoView() {
    // Cleared only when the global points here, so destroying any other instance leaves it alone.
    if (FrmMediaInfoView == this)
        FrmMediaInfoView = nullptr;
}

void TFrmMediaInfoView::FormCreate() { setWindowTitle(QStringLiteral("Vireo")); }

// Hiding rather than closing keeps the dialog and its text for the next show.
void TFrmMediaInfoView::BtnOKClick() { hide(); }
