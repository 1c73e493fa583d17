// Playback adjustments: volume (menus, keys, wheel and the volume bar), mute,
// playback rate, subtitle timing and display, colour balance, rotation and the
// snapshot of the picture shown.
#include "uPlayerMain.h"

#include "ProgressBar.h"
#include "uQVNHeader.h"
#include "uZOLTUtils.h"
#include "uZOLTVars.h"

#include <QAction>
#include <QActionGroup>
#include <QTimer>

#include <cmath>

namespace qh = uQVNHeader;

namespace {

// Returns the triggering action's data as an int, or `otherwise` when the sender is not a QAction.
// The default of -1 lies outside every tag range the handlers below accept.
int TagOf(QObject *sender, int otherwise = -1) {
    auto *item = qobject_cast<QAction *>(sender);
    return item ? item->data().toInt() : otherwise;
}

} // namespace

// The delayed-seek timer is single-shot and precise. On timeout it calls QVNDelayedSeekCallback
// with this window as the user data, the same function the engine host is given.
void TFrmVireoMain::ConnectControlCommands() {
    connect(tmOSDMsg, &QTimer::timeout, this, &TFrmVireoMain::tmOSDMsgTimer);
    connect(tmMouseOver, &QTimer::timeout, this, &TFrmVireoMain::tmMouseOverTimer);
    FDelayedSeekTimer = new QTimer(this);
    FDelayedSeekTimer->setObjectName(QStringLiteral("tmDelayedSeek"));
    FDelayedSeekTimer->setSingleShot(true);
    FDelayedSeekTimer->setTimerType(Qt::PreciseTimer);
    connect(FDelayedSeekTimer, &QTimer::timeout, this, [this] { QVNDelayedSeekCallback(this); });

    connect(pbDur, &platform::TProgressBar::mousePressed, this, &TFrmVireoMain::pbDurMouseDown);
    connect(pbDur, &platform::TProgressBar::mouseMoved, this, &TFrmVireoMain::pbDurMouseMove);
    connect(pbDur, &platform::TProgressBar::mouseReleased, this, &TFrmVireoMain::pbDurMouseUp);
    connect(pbVolume, &platform::TProgressBar::mousePressed, this, &TFrmVireoMain::pbVolumeMouseDown);
    connect(pbVolume, &platform::TProgressBar::mouseMoved, this, &TFrmVireoMain::pbVolumeMouseMove);
    connect(pbVolume, &platform::TProgressBar::mouseReleased, this, &TFrmVireoMain::pbVolumeMouseUp);
    connect(pbVolume, &platform::TProgressBar::mouseLeft, this, &TFrmVireoMain::pbVolumeMouseLeave);

    // Tag-driven families: the item itself is the sender.
    const struct {
        // The actions of one family; each action's data is the tag its command switches on.
        QList<QAction *> items;
        // Takes the action as the sender, so one handler serves a whole family.
        void (TFrmVireoMain::*command)(QObject *);
    } families[] = {
        {{miMediaSeek5Back, miMediaSeek30Back, miMediaSeek5Front, miMediaSeek30Front},
         &TFrmVireoMain::OnMediaSeekMenuItem},
        {{miAudioVolumeUp, miAudioVolumeDown}, &TFrmVireoMain::OnVolumeChangeMenuItem},
        {{miFastMediaPlay, miSlowMediaPlay, miMediaSpeedInit}, &TFrmVireoMain::OnSetRateMenuItem},
        {{miSubSyncInit, miSubAfterSync05, miSubBeforeSync05, miSubAfterSync5, miSubBeforeSync5},
         &TFrmVireoMain::OnSubtitleSyncMenuItem},
        {{miColorBalanceInit, miContrastUp, miConstrastDown, miBrightnessUp, miBrightnessDown,
          miHUEUp, miHUEDown, miSaturationUp, miSaturationDown},
         &TFrmVireoMain::OnColorBalanceMenuItem},
        {MenuGroup(10)->actions(), &TFrmVireoMain::OnFlipMenuItem},
    };
    for (const auto &f : families)
        for (QAction *item : f.items) {
            // The member pointer is copied out because `families` is a local array that is gone by
            // the time any signal fires.
            const auto command = f.command;
            // Each action passes itself as the sender, so TagOf reads that action's own data.
            connect(item, &QAction::triggered, this, [this, item, command] { (this->*command)(item); });
        }
}

// ---- volume ------------------------------------------------------------------

namespace {

// The volume message; a text the formatter cannot fill shows nothing, and the
// change stands.
void ShowVolume(TFrmVireoMain *form, double value) {
    // The value is rounded to the nearest integer before formatting, so a bar value of 42.6 shows
    // as 43.
    try {
        form->QVNOSDMsgShow(FormatMessageText(GOSDMsgVolume, static_cast<int>(std::nearbyint(value))));
    } catch (...) {
    }
}

} // namespace

// The bar moves by one within [0, maximum]: at 0.4 going down it lands on 0, and with a maximum of
// 100 at 99.5 going up it lands on 100. The engine gets the bar value divided by 100, so 50
// becomes 0.5. Without an engine the bar and the message still change, and QVNStartParams later
// reads the bar for a new engine.
void TFrmVireoMain::VolumeChange(bool down) {
    const double value = pbVolume->value();
    if (down)
        pbVolume->setValue(value - 1 <= 0 ? 0.0 : value - 1);
    else
        pbVolume->setValue(value + 1 < pbVolume->maximum() ? value + 1 : pbVolume->maximum());
    if (PQVNHandle h = QVNHandle())
        qh::QVNCall(qh::qvn_set_volume, h, pbVolume->value() / 100.0);
    ShowVolume(this, pbVolume->value());
}

void TFrmVireoMain::OnVolumeChangeMenuItem(QObject *sender) {
    // Tag 0 raises the volume and any positive tag lowers it; a negative tag or a non-action
    // sender does nothing.
    const int tag = TagOf(sender);
    if (tag >= 0)
        VolumeChange(tag != 0);
}

void TFrmVireoMain::pbVolumeMouseDown(Qt::MouseButton button, QPointF) {
    // Only a left press arms the drag; the volume itself changes on move.
    if (button == Qt::LeftButton)
        FVolmBarMouseDown = true;
}

void TFrmVireoMain::pbVolumeMouseMove(QPointF pos) {
    // Maps x linearly across the bar: with width 200, x 50 and maximum 100 the value becomes 25. A
    // zero width returns early, avoiding a division by zero.
    const float width = static_cast<float>(pbVolume->width());
    if (!FVolmBarMouseDown || width == 0.0f)
        return;
    pbVolume->setValue(static_cast<float>(pbVolume->maximum()) * (static_cast<float>(pos.x()) / width));
    if (PQVNHandle h = QVNHandle())
        qh::QVNCall(qh::qvn_set_volume, h, pbVolume->value() / 100.0);
    ShowVolume(this, pbVolume->value());
}

void TFrmVireoMain::pbVolumeMouseUp(Qt::MouseButton, QPointF pos) {
    if (!FVolmBarMouseDown || pbVolume->width() == 0)
        return;
    // Applies the release point before disarming, so a click without movement still sets the
    // volume.
    pbVolumeMouseMove(pos);
    FVolmBarMouseDown = false;
}

// Leaving the bar disarms it, so hovering back in changes nothing until a new press.
void TFrmVireoMain::pbVolumeMouseLeave() { FVolmBarMouseDown = false; }

void TFrmVireoMain::miAudioMuteClick() {
    // With no ready engine the check mark is left as it was.
    PQVNHandle h = ReadyQVNHandle();
    if (!h)
        return;
    uint32_t flags = 0;
    qh::QVNCall(qh::qvn_get_flag, h, &flags);
    // The triggered connection undoes Qt's own toggle, so this line is the only change to the
    // check mark. A checked mark clears the audio flag, an unchecked mark sets it, and the other
    // flag bits are kept.
    miAudioMute->setChecked(!miAudioMute->isChecked());
    flags = miAudioMute->isChecked() ? flags & ~QVN_FLAG_AUDIO : flags | QVN_FLAG_AUDIO;
    qh::QVNCall(qh::qvn_set_flag, h, flags);
}

// ---- rate and subtitles ----------------------------------------------------------

void TFrmVireoMain::OnSetRateMenuItem(QObject *sender) {
    PQVNHandle h = ReadyQVNHandle();
    if (!h)
        return;
    switch (TagOf(sender)) {
    case 0:
        // Steps of 0.1 are added in long double before the clamp to [0.1, 10]. For example, 0.1
        // minus 0.1 gives 0, which is raised back to 0.1. A tag outside 0 to 2 only resends the
        // current rate.
        FMediaRate = static_cast<double>(static_cast<long double>(FMediaRate) + 0.1L);
        break;
    case 1:
        FMediaRate = static_cast<double>(static_cast<long double>(FMediaRate) - 0.1L);
        break;
    case 2:
        FMediaRate = 1.0;
        break;
    default:
        break;
    }
    if (0.1 > FMediaRate)
        FMediaRate = 0.1;
    if (FMediaRate > 10.0)
        FMediaRate = 10.0;
    qh::QVNCall(qh::qvn_set_rate, h, FMediaRate);
    try {
        QVNOSDMsgShow(FormatMessageText(GOSDMsgMediaRate, FMediaRate));
    } catch (...) {
    }
}

void TFrmVireoMain::OnSubtitleSyncMenuItem(QObject *sender) {
    PQVNHandle h = ReadyQVNHandle();
    if (!h || !qobject_cast<QAction *>(sender))
        return;
    // Indexed by tag: 1 gives -5, 2 gives +5, 3 gives -50 and 4 gives +50. Tag 0 resets to 0; any
    // other tag resends the value unchanged.
    static const int32_t changes[] = {0, -5, 5, -50, 50};
    const int tag = TagOf(sender);
    if (tag == 0)
        FSubRate = 0;
    else if (tag > 0 && tag < 5)
        FSubRate += changes[tag];
    // The sync is sent even when nothing plays; only the message waits for playback.
    qh::QVNCall(qh::qvn_set_subtitle_sync, h, FSubRate);
    if (!FIsMediaPlay)
        return;
    // The engine delays subtitles by the value; the message tells how much
    // earlier they come.
    try {
        // A value of -5 shows as 0.5 and a value of 50 shows as -5.
        QVNOSDMsgShow(FormatMessageText(GOSDMsgSubSync, FSubRate / 10.0 * -1));
    } catch (...) {
    }
}

void TFrmVireoMain::miSubShowClick() {
    PQVNHandle h = ReadyQVNHandle();
    if (!h)
        return;
    uint32_t flags = 0;
    qh::QVNCall(qh::qvn_get_flag, h, &flags);
    // The flags are chosen from the mark before it flips: a checked mark clears the text flag and
    // then becomes unchecked. This leaves checked paired with subtitles shown, as
    // QVNApplyWindowStates expects.
    flags = miSubShow->isChecked() ? flags & ~QVN_FLAG_TEXT : flags | QVN_FLAG_TEXT;
    miSubShow->setChecked(!miSubShow->isChecked());
    qh::QVNCall(qh::qvn_set_flag, h, flags);
}

// ---- picture -------------------------------------------------------------------

void TFrmVireoMain::OnColorBalanceMenuItem(QObject *sender) {
    PQVNHandle h = ReadyQVNHandle();
    if (!h)
        return;
    const int tag = TagOf(sender);
    // Tag 1 raises contrast (index (1-1)/2 = 0, odd tag so +50) and tag 2 lowers it. Tags 7 and 8
    // do the same for saturation. The values are not clamped; they are kept in the fields and only
    // sent, never read back.
    if (tag < 0 || tag > 8)
        return;
    struct Channel {
        const char *name;
        int32_t *value;
    };
    const Channel channels[] = {{"CONTRAST", &FColorContrast},
                                {"BRIGHTNESS", &FColorBrightness},
                                {"HUE", &FColorHUE},
                                {"SATURATION", &FColorSaturation}};
    if (tag == 0) {
        for (const Channel &c : channels) {
            *c.value = 0;
            qh::QVNCall(qh::qvn_set_color_channel, h, c.name, *c.value);
        }
        return;
    }
    // Tags 1 to 8 go up and down by channel, in the order above.
    const Channel &c = channels[(tag - 1) / 2];
    *c.value += (tag % 2) ? 50 : -50;
    qh::QVNCall(qh::qvn_set_color_channel, h, c.name, *c.value);
}

void TFrmVireoMain::OnFlipMenuItem(QObject *sender) {
    PQVNHandle h = ReadyQVNHandle();
    const int tag = TagOf(sender);
    if (!h || tag < 0)
        return;
    // The tag goes to the engine as the flip value unchanged; QVNApplyWindowStates resends
    // whichever action of group 10 is checked.
    qh::QVNCall(qh::qvn_set_flip, h, tag);
}

void TFrmVireoMain::QVNApplyWindowStates() {
    PQVNHandle h = ReadyQVNHandle();
    if (!h)
        return;
    // A new engine starts with audio and subtitles on, no rotation and the
    // picture's aspect kept.
    uint32_t flags = 0;
    qh::QVNCall(qh::qvn_get_flag, h, &flags);
    flags = miAudioMute->isChecked() ? flags & ~QVN_FLAG_AUDIO : flags | QVN_FLAG_AUDIO;
    flags = miSubShow->isChecked() ? flags | QVN_FLAG_TEXT : flags & ~QVN_FLAG_TEXT;
    qh::QVNCall(qh::qvn_set_flag, h, flags);
    // Rotation is sent only when an action of group 10 is checked.
    if (QAction *rotation = MenuGroup(10)->checkedAction())
        qh::QVNCall(qh::qvn_set_flip, h, rotation->data().toInt());
    // A checked aspect item sends 0, an unchecked one sends 1.
    qh::QVNCall(qh::qvn_set_force_aspect_ratio, h, miAspectration->isChecked() ? 0 : 1);
}
