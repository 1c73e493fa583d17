/*
 * Builds the About dialog's widgets by hand at fixed positions. The three link labels come from
 * one table, and each gets a callback to its dialog method. TLinkLabel calls OnClick on a
 * left-button release inside its own rectangle. The global FrmAbout points at the dialog and is
 * cleared by the destructor of the instance it points at.
 */
#include "uAboutBox.h"

#include "uZOLTConst.h"
#include "uZOLTUtils.h"

#include <QMouseEvent>
#include <QPushButton>

TFrmAbout *FrmAbout = nullptr;

void TLinkLabel::mouseReleaseEvent(QMouseEvent *event) {
    QLabel::mouseReleaseEvent(event);
    // The release must land inside the label, so a press dragged off it does not count as a click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
        OnClick)
        OnClick();
}

namespace {

// An address as its label shows it: without the trailing "/".

template <class Label>
Label *MakeLabel(QWidget *parent, const char *name, int x, int y, const QString &text) {
    auto *label = new Label(parent);
    label->setObjectName(QLatin1String(name));
    label->setWordWrap(false);
    label->setText(text);
    label->move(x, y);
    label->adjustSize();
    return label;
}

} // namespace

TFrmAbout::TFrmAbout(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("FrmAbout"));
    setModal(false);
    setFixedSize(452, 204);

    BtnOK = new QPushButton(QStringLiteral("BtnOK"), this);
    BtnOK->setObjectName(QStringLiteral("BtnOK"));
    BtnOK->setGeometry(356, 167, 80, 22);
    BtnOK->setCursor(Qt::PointingHandCursor);
    connect(BtnOK, &QPushButton::clicked, this, &TFrmAbout::BtnOKClick);

    lbPrjName = MakeLabel<QLabel>(this, "lbPrjName", 24, 16,
                                  QStringLiteral("Vireo Global Media Player"));
    QFont title = lbPrjName->font();
    title.setPixelSize(16);
    title.setBold(true);
    lbPrjName->setFont(title);
    // Sized again, because MakeLabel measured the text with the old font.
    lbPrjName->adjustSize();
    lbVersion = MakeLabel<QLabel>(this, "lbVersion", 24, 64, QStringLiteral("Version :"));

    // Each row names the field to fill and the method its click calls, so one loop creates, wires
    // and stores all three labels.
    const struct {
        TLinkLabel *TFrmAbout::*member;
        const char *name;
        int y;
        QString text;
        void (TFrmAbout::*click)();
    } links[] = {
        {&TFrmAbout::lbCoreInfo, "lbCoreInfo", 88, QString(), &TFrmAbout::lbCoreInfoClick},
        {&TFrmAbout::lbHomeURL, "lbHomeURL", 112, QString(), &TFrmAbout::lbHomeURLClick},
        {&TFrmAbout::lbForumURL, "lbForumURL", 136, QString(), &TFrmAbout::lbForumURLClick},
    };
    for (const auto &link : links) {
        TLinkLabel *label = MakeLabel<TLinkLabel>(this, link.name, 24, link.y, link.text);
        label->setCursor(Qt::PointingHandCursor);
        // The method pointer is copied into the lambda, because the links array is gone once the
        // constructor returns.
        label->OnClick = [this, click = link.click] { (this->*click)(); };
        this->*link.member = label;
    }
    FormCreate();
}

TFrmAbout::~TFrmAbout() {
    // Cleared only when the global still points at this dialog, so deleting another instance
    // leaves it as it is.
    if (FrmAbout == this)
        FrmAbout = nullptr;
}

void TFrmAbout::FormCreate() { setWindowTitle(QStringLiteral("Vireo")); }

// Only hides: the same dialog object is kept for the next show.
void TFrmAbout::BtnOKClick() { hide(); }

void TFrmAbout::lbCoreInfoClick() { ShellExeOpen(QString::fromLatin1(cFrameworkURL)); }

void TFrmAbout::lbHomeURLClick() {
    // An empty address opens nothing.
    if (!HomeURL.isEmpty())
        ShellExeOpen(HomeURL);
}

void TFrmAbout::lbForumURLClick() {
    if (!ForumURL.isEmpty())
        ShellExeOpen(ForumURL);
}
