// Short on-screen messages: drawn into the picture by the engine, and shown in
// the label while there is no picture to draw into; cleared together about a
// second later.
#include "uPlayerMain.h"

#include "uQVNHeader.h"

#include <QLabel>
#include <QTimer>

namespace qh = uQVNHeader;

void TFrmVireoMain::QVNOSDMsgShow(const QString &text) {
    lbOSDMsg->setText(text);
    lbOSDMsg->adjustSize();
    // One copy on screen: the picture's own, when there is a picture. An empty
    // native label would show as a black box over it.
    lbOSDMsg->setVisible(!text.isEmpty() && !FHasPicture);
    lbOSDMsg->raise();
    if (PQVNHandle h = QVNHandle()) {
        const QByteArray utf8 = text.toUtf8();
        qh::QVNCall(qh::qvn_set_osd, h, utf8.constData());
    }
    // A burst of messages is cleared at the tick of its first one.
    if (!tmOSDMsg->isActive())
        tmOSDMsg->start();
}

void TFrmVireoMain::tmOSDMsgTimer() {
    lbOSDMsg->clear();
    lbOSDMsg->hide();
    if (PQVNHandle h = QVNHandle())
        qh::QVNCall(qh::qvn_set_osd, h, "");
    tmOSDMsg->stop();
}
