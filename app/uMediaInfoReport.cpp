#include "uMediaInfoReport.h"

#include "uMediaPaths.h"
#include "uQVNHeader.h"

#include <QScopeGuard>

#include <algorithm>
#include <cmath>

namespace {

// Discovery time-out, seconds: the user-interface thread waits this long for a
// file that does not answer.
constexpr int32_t cMediaInfoTimeout = 5;

// The whole report of a file the engine cannot describe.
QString NotMediaLine() { return QStringLiteral("Not Media File formated..."); }

// The engine's texts are UTF-8; an absent one shows as nothing.
QString EngineText(const char *text) { return QString::fromUtf8(text); }

void AddVideoSection(const TQVNVideoInfo &video, QStringList &lines) {
    lines << QLatin1String("  ------------Video------------\r\n   Codec : ") +
                 EngineText(video.szCodec);
    lines << QLatin1String("   Width : ") + QString::number(video.nWidth);
    lines << QLatin1String("   Heigit : ") + QString::number(video.nHeight);
    lines << QLatin1String("   Framerate : ") +
                 FormatFrameRate(video.nFramerateNum, video.nFramerateDenom);
    lines << QLatin1String("   Bitrate : ") + QString::number(video.nBitrate);
    lines << QLatin1String("   bInterlace : ") + QString::number(video.bInterlaced);
}

void AddAudioSection(const TQVNMediaInfo &info, QStringList &lines) {
    lines << QStringLiteral("  ------------Audio------------");
    lines << QLatin1String("   Total Audio Count : ") + QString::number(info.nAudio);
    // The record has room for a fixed number of entries, whatever the count says.
    const int32_t shown = std::min<int32_t>(info.nAudio, QVN_MI_ENTRIES);
    for (int32_t i = 0; i < shown; ++i) {
        const TQVNAudioInfo audio = info.stAudio[i];
        lines << QStringLiteral("   -Audio Track Num[%1]").arg(i + 1);
        lines << QLatin1String("   Codec : ") + EngineText(audio.szCodec);
        lines << QLatin1String("   Bitrate : ") + QString::number(audio.nBitrate);
        lines << QLatin1String("   Channels : ") + QString::number(audio.nChannels);
        lines << QLatin1String("   Samplerate : ") + QString::number(audio.nSampleRate);
        lines << QLatin1String("   Language : ") + EngineText(audio.szLangCode);
    }
}

void AddSubtitleSection(const TQVNMediaInfo &info, QStringList &lines) {
    if (info.nSubtitle <= 0)
        return;
    lines << QStringLiteral("  ------------Subtitle------------");
    lines << QLatin1String("   Total Subtitle Count : ") + QString::number(info.nSubtitle);
    const int32_t shown = std::min<int32_t>(info.nSubtitle, QVN_MI_ENTRIES);
    for (int32_t i = 0; i < shown; ++i) {
        lines << QStringLiteral("   -Subtitle Num[%1]").arg(i + 1);
        lines << QLatin1String("   Language : ") + EngineText(info.szSubtitleLang[i]);
    }
}

} // namespace

QString FormatFrameRate(uint32_t num, uint32_t den) {
    // A file without video has 0/0; no rate is better than "nan".
    if (den == 0)
        return QString();
    // Rounded in whole hundredths, so the decimals are exact digits.
    const auto hundredths =
        static_cast<uint64_t>(std::llround(static_cast<double>(num) / den * 100.0));
    const uint64_t whole = hundredths / 100;
    const uint64_t fraction = hundredths % 100;
    QString text;
    if (whole > 0)
        text = QString::number(whole);
    if (fraction == 0)
        return text;
    text += QLatin1Char('.');
    if (fraction % 10 == 0)
        return text + QString::number(fraction / 10);
    return text + QStringLiteral("%1").arg(fraction, 2, 10, QLatin1Char('0'));
}

bool MediaInfoReport(const QByteArray &uriUtf8, const QString &path, QStringList &lines) {
    lines.clear();
    // Read once: the report must close the record with the library it came from.
    const auto init = uQVNHeader::qvn_mediainfo_init;
    const auto getInfo = uQVNHeader::qvn_mediainfo_get_info;
    const auto close = uQVNHeader::qvn_mediainfo_close;
    // A file handed over before the engine is bound gets no report.
    if (!init || !getInfo || !close)
        return false;

    // Only a regular file is described: the engine's discovery would wait in
    // the opening of a pipe for ever.
    if (uriUtf8.startsWith("file:") && !IsLocalMediaUsable(path)) {
        lines << NotMediaLine();
        return false;
    }

    PQVNMediaInfo info = init();
    if (!info)
        return false;
    const auto closeInfo = qScopeGuard([&] { close(info); });

    if (getInfo(info, uriUtf8.constData(), cMediaInfoTimeout) != 0) {
        lines << NotMediaLine();
        return false;
    }

    lines << QLatin1String(" * Media Info - ") + path;
    AddVideoSection(info->stVideo, lines);
    AddAudioSection(*info, lines);
    AddSubtitleSection(*info, lines);
    return true;
}
