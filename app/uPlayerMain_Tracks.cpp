// The audio and subtitle track menus of the open media item.
#include "uPlayerMain.h"

#include "uQVNHeader.h"

#include <QAction>
#include <QActionGroup>
#include <QLabel>
#include <QMenu>

#include <algorithm>
#include <cstring>

namespace qh = uQVNHeader;

namespace {

// One entry of a name array of the handle: at most its 50 bytes, UTF-8.
QString NameEntry(const char (&entry)[QVN_NAME_SIZE]) {
    return QString::fromUtf8(entry, static_cast<qsizetype>(strnlen(entry, QVN_NAME_SIZE)));
}

// A radio item at the end of `menu`, in the menu's own exclusive group.
QAction *AddTrackItem(QMenu *menu, int group, int tag, const QString &text) {
    auto *radio = menu->findChild<QActionGroup *>(QString(), Qt::FindDirectChildrenOnly);
    if (!radio) {
        radio = new QActionGroup(menu);
        radio->setExclusive(true);
    }
    auto *item = new QAction(text, menu);
    item->setProperty("groupIndex", group);
    item->setCheckable(true);
    item->setData(tag);
    item->setChecked(tag == 0);
    radio->addAction(item);
    menu->addAction(item);
    return item;
}

} // namespace

void TFrmVireoMain::QVNSetStreamInfo() {
    PQVNHandle h = QVNHandle();
    if (!h)
        return;
    qh::QVNCall(qh::qvn_analyze_streams, h);
    QVNBuildStreamMenus();
}

void TFrmVireoMain::QVNBuildStreamMenus() {
    PQVNHandle h = QVNHandle();
    if (!h)
        return;
    // A later duration change of the same playback builds the lists anew:
    // there is never a second set.
    FreeDynamicMenuItem(false);
    const TQVNStreamsInfo &info = h->stStreamsInfo;
    // From now on the picture carries the message: a label shown before the
    // streams were known goes.
    FHasPicture = info.nVideo > 0;
    if (FHasPicture)
        lbOSDMsg->hide();
    const int audio = std::min(info.nAudio, QVN_NAME_ENTRIES);
    for (int i = 0; i < audio; ++i) {
        const QString text = QStringLiteral("A : ") + NameEntry(info.szAudioLang[i]) +
                             QStringLiteral(" (") + NameEntry(info.szAudioCodec[i]) +
                             QStringLiteral(")");
        QAction *item = AddTrackItem(misAudioSelect, 20, i, text);
        connect(item, &QAction::triggered, this, [this, item] { OnAudioSelectMenuItem(item); });
    }
    const int text = std::min(info.nText, QVN_NAME_ENTRIES);
    for (int i = 0; i < text; ++i) {
        QAction *item =
            AddTrackItem(misSubSelect, 30, i, QStringLiteral("S: ") + NameEntry(info.szLanguage[i]));
        connect(item, &QAction::triggered, this, [this, item] { OnSubtitleSelectMenuItem(item); });
    }
}

void TFrmVireoMain::FreeDynamicMenuItem(bool withLanguages) {
    if (withLanguages)
        RemoveMenuItem(misUILanguage, 1);
    RemoveMenuItem(misAudioSelect, 0);
    RemoveMenuItem(misSubSelect, 0);
}

void TFrmVireoMain::OnAudioSelectMenuItem(QAction *sender) {
    if (PQVNHandle h = ReadyQVNHandle())
        qh::QVNCall(qh::qvn_set_audio_track, h, sender->data().toInt());
}

void TFrmVireoMain::OnSubtitleSelectMenuItem(QAction *sender) {
    if (PQVNHandle h = ReadyQVNHandle())
        qh::QVNCall(qh::qvn_set_subtitle_track, h, sender->data().toInt());
}
