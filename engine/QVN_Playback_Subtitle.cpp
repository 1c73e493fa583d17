// Subtitle file, font, character set, track and delay.
#include "QVN_Internal.h"
#include "QVN_Ref.h"

#include <algorithm>
#include <mutex>

namespace qvn {
namespace {

struct EncodingRow {
    int32_t index;
    int32_t valid;
    char charset[QVN_NAME_SIZE];
    char display[QVN_NAME_SIZE];
};

const EncodingRow encodings[] = {
    {0, 1, "", "Current Locale"},
    {1, 0, "ISO-8859-6", "Arabic"},
    {2, 0, "IBM864", "Arabic"},
    {3, 0, "MAC_ARABIC", "Arabic"},
    {4, 0, "WINDOWS-1256", "Arabic"},
    {5, 0, "ARMSCII-8", "Armenian"},
    {6, 0, "ISO-8859-4", "Baltic"},
    {7, 0, "ISO-8859-13", "Baltic"},
    {8, 0, "WINDOWS-1257", "Baltic"},
    {9, 0, "ISO-8859-14", "Celtic"},
    {10, 0, "ISO-8859-2", "Central European"},
    {11, 0, "IBM852", "Central European"},
    {12, 0, "MAC_CE", "Central European"},
    {13, 0, "WINDOWS-1250", "Central European"},
    {14, 0, "GB18030", "Chinese Simplified"},
    {15, 0, "GB2312", "Chinese Simplified"},
    {16, 0, "GBK", "Chinese Simplified"},
    {17, 0, "HZ", "Chinese Simplified"},
    {18, 0, "BIG5", "Chinese Traditional"},
    {19, 0, "BIG5-HKSCS", "Chinese Traditional"},
    {20, 0, "EUC-TW", "Chinese Traditional"},
    {21, 0, "MAC_CROATIAN", "Croatian"},
    {22, 0, "ISO-8859-5", "Cyrillic"},
    {23, 0, "IBM855", "Cyrillic"},
    {24, 0, "ISO-IR-111", "Cyrillic"},
    {25, 0, "KOI8-R", "Cyrillic"},
    {26, 0, "MAC-CYRILLIC", "Cyrillic"},
    {27, 0, "WINDOWS-1251", "Cyrillic"},
    {28, 0, "CP866", "Cyrillic/Russian"},
    {29, 0, "MAC_UKRAINIAN", "Cyrillic/Ukrainian"},
    {30, 0, "KOI8-U", "Cyrillic/Ukrainian"},
    {31, 0, "GEORGIAN-PS", "Georgian"},
    {32, 0, "ISO-8859-7", "Greek"},
    {33, 0, "MAC_GREEK", "Greek"},
    {34, 0, "WINDOWS-1253", "Greek"},
    {35, 0, "MAC_GUJARATI", "Gujarati"},
    {36, 0, "MAC_GURMUKHI", "Gurmukhi"},
    {37, 0, "ISO-8859-8-I", "Hebrew"},
    {38, 0, "IBM862", "Hebrew"},
    {39, 0, "MAC_HEBREW", "Hebrew"},
    {40, 0, "WINDOWS-1255", "Hebrew"},
    {41, 0, "ISO-8859-8", "Hebrew Visual"},
    {42, 0, "MAC_DEVANAGARI", "Hindi"},
    {43, 0, "MAC_ICELANDIC", "Icelandic"},
    {44, 0, "EUC-JP", "Japanese"},
    {45, 0, "ISO2022JP", "Japanese"},
    {46, 0, "SHIFT-JIS", "Japanese"},
    {47, 0, "EUC-KR", "Korean"},
    {48, 0, "ISO2022KR", "Korean"},
    {49, 0, "JOHAB", "Korean"},
    {50, 0, "UHC", "Korean"},
    {51, 0, "ISO-8859-10", "Nordic"},
    {52, 0, "MAC_FARSI", "Persian"},
    {53, 0, "ISO-8859-16", "Romanian"},
    {54, 0, "MAC_ROMANIAN", "Romanian"},
    {55, 0, "ISO-8859-3", "South European"},
    {56, 0, "TIS-620", "Thai"},
    {57, 0, "ISO-8859-9", "Turkish"},
    {58, 0, "IBM857", "Turkish"},
    {59, 0, "MAC_TURKISH", "Turkish"},
    {60, 0, "WINDOWS-1254", "Turkish"},
    {61, 0, "UTF-7", "Unicode"},
    {62, 0, "UTF-8", "Unicode"},
    {63, 0, "UTF-16", "Unicode"},
    {64, 0, "UCS-2", "Unicode"},
    {65, 0, "UCS-4", "Unicode"},
    {66, 0, "ISO-8859-1", "Western"},
    {67, 0, "ISO-8859-15", "Western"},
    {68, 0, "IBM850", "Western"},
    {69, 0, "MAC_ROMAN", "Western"},
    {70, 0, "WINDOWS-1252", "Western"},
    {71, 0, "TCVN", "Vietnamese"},
    {72, 0, "VISCII", "Vietnamese"},
    {73, 0, "WINDOWS-1258", "Vietnamese"},
};
static_assert(G_N_ELEMENTS(encodings) == 74, "the character-set table has 74 rows");

// The delay in nanoseconds.
int64_t delay_shift(PQVNHandle h) {
    return static_cast<int64_t>(load(h->nTextSec)) * 1'000'000'000LL / 10;
}

GstPadProbeReturn have_subtitle_cb(GstPad *, GstPadProbeInfo *info, gpointer data) {
    auto h = static_cast<PQVNHandle>(data);
    GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!buffer || !GST_BUFFER_PTS_IS_VALID(buffer))
        return GST_PAD_PROBE_OK;
    const int64_t shift = delay_shift(h);
    if (shift == 0)
        return GST_PAD_PROBE_OK;
    // The buffer may be shared with another reader; change a private copy.
    buffer = gst_buffer_make_writable(buffer);
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    // A cue moved earlier than the start shows at the start: wrapping below
    // zero would turn it into a time far in the future that never comes.
    const int64_t pts = static_cast<int64_t>(GST_BUFFER_PTS(buffer));
    GST_BUFFER_PTS(buffer) = static_cast<GstClockTime>(pts + shift < 0 ? 0 : pts + shift);
    return GST_PAD_PROBE_OK;
}

// Installing and removing the delay probe happen on the caller's thread and,
// at the loop's end, on the engine thread. Caller holds the handle's
// probe_mutex.
void remove_probe_locked(PQVNHandle h) {
    auto pad = static_cast<GstPad *>(h->pSubpad);
    if (pad && h->ulSubSynchdId)
        gst_pad_remove_probe(pad, h->ulSubSynchdId);
    h->ulSubSynchdId = 0;
    if (pad)
        gst_object_unref(pad);
    h->pSubpad = nullptr;
}

// Puts the delay probe on the pad of the current subtitle stream. An installed
// probe stays where it is when that pad has not changed, and moves with it when
// it has, so the held pad is always the one carrying the probe.
// True when a probe is in place afterwards.
bool init_sub_sync_cb(PQVNHandle h) {
    GstElement *p = pipeline(h);
    if (!p)
        return false;
    gint current = -1;
    g_object_get(p, "current-text", &current, nullptr);
    store(h->stStreamsInfo.nCurText, static_cast<int32_t>(current));
    GstPad *found = nullptr;
    g_signal_emit_by_name(p, "get-text-pad", current, &found);
    auto pad = adopt(found);

    std::lock_guard lock(playback(h)->probe_mutex);
    if (h->ulSubSynchdId && h->pSubpad == pad.get())
        return true;
    remove_probe_locked(h);
    if (!pad)
        return false;
    h->ulSubSynchdId = static_cast<uint32_t>(
        gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_BUFFER, have_subtitle_cb, h, nullptr));
    if (h->ulSubSynchdId)
        h->pSubpad = pad.release();
    return h->ulSubSynchdId != 0;
}

// Some subtitle parsers get their character set from the player only when the
// player renders subtitles itself with its own sink; with the overlay the
// player is given, a file parser may start with none. Hand the player's
// character set to every parser of an external subtitle file just before it
// reads its first data, when nothing sets it again.
GstPadProbeReturn parser_first_data_cb(GstPad *pad, GstPadProbeInfo *, gpointer data) {
    auto player = static_cast<GstElement *>(data);
    gchar *charset = nullptr;
    g_object_get(player, "subtitle-encoding", &charset, nullptr);
    auto owned = adopt(charset);
    if (owned) {
        if (auto parser = adopt(gst_pad_get_parent_element(pad)))
            g_object_set(parser.get(), "subtitle-encoding", owned.get(), nullptr);
    }
    return GST_PAD_PROBE_REMOVE;
}

// A subtitle file read from a position sends only the cues still running there,
// cut to start at it. Moved later by the delay, the cue due at the position
// would be one that ended before it, never sent, and the one sent would show
// only a delay after the position. So the parser is asked for its cues from
// the position less the delay (the delay's probe then moves them to the
// position and on), and what it sends is described as starting at the
// position the player asked for, where the picture starts too.
struct ParserSeek {
    explicit ParserSeek(PQVNHandle handle) : h(handle) {}
    PQVNHandle h;
    std::mutex m;
    bool moved = false; // the last seek was moved
    int64_t asked = 0;  // where the player asked it to start
    int64_t sent = 0;   // where the parser was asked to start
};

GstPadProbeReturn parser_seek_cb(GstPad *, GstPadProbeInfo *info, gpointer data) {
    auto s = static_cast<ParserSeek *>(data);
    GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) == GST_EVENT_SEEK) {
        gdouble rate = 1.0;
        GstFormat format = GST_FORMAT_UNDEFINED;
        GstSeekFlags flags = GST_SEEK_FLAG_NONE;
        GstSeekType start_type = GST_SEEK_TYPE_NONE, stop_type = GST_SEEK_TYPE_NONE;
        gint64 start = 0, stop = 0;
        gst_event_parse_seek(event, &rate, &format, &flags, &start_type, &start, &stop_type,
                             &stop);
        // Only while the delay's probe moves the cues on.
        bool probed;
        {
            std::lock_guard probe(playback(s->h)->probe_mutex);
            probed = s->h->ulSubSynchdId != 0;
        }
        const int64_t shift = probed ? delay_shift(s->h) : 0;
        std::lock_guard lock(s->m);
        s->moved = format == GST_FORMAT_TIME && rate > 0 && start_type == GST_SEEK_TYPE_SET &&
                   start >= 0 && shift != 0;
        if (!s->moved)
            return GST_PAD_PROBE_OK;
        s->asked = start;
        s->sent = std::max<int64_t>(start - shift, 0);
        GstEvent *moved =
            gst_event_new_seek(rate, format, flags, start_type, s->sent, stop_type, stop);
        gst_event_set_seqnum(moved, gst_event_get_seqnum(event));
        gst_event_unref(event);
        GST_PAD_PROBE_INFO_DATA(info) = moved;
    } else if (GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT) {
        // The parser may still send a segment of its own between the seek
        // and the one the seek makes: only the latter starts where it was
        // asked to.
        std::lock_guard lock(s->m);
        const GstSegment *sent = nullptr;
        gst_event_parse_segment(event, &sent);
        if (!s->moved || sent->format != GST_FORMAT_TIME ||
            sent->start != static_cast<guint64>(s->sent))
            return GST_PAD_PROBE_OK;
        GstSegment segment;
        gst_segment_copy_into(sent, &segment);
        const auto asked = static_cast<guint64>(s->asked);
        segment.start = segment.time = segment.position = asked;
        if (GST_CLOCK_TIME_IS_VALID(segment.stop) && segment.stop < asked)
            segment.stop = asked;
        GstEvent *moved = gst_event_new_segment(&segment);
        gst_event_set_seqnum(moved, gst_event_get_seqnum(event));
        gst_event_unref(event);
        GST_PAD_PROBE_INFO_DATA(info) = moved;
    }
    return GST_PAD_PROBE_OK;
}

void parser_added_cb(GstBin *, GstBin *, GstElement *element, gpointer data) {
    GstElementFactory *factory = gst_element_get_factory(element);
    if (!factory || std::strcmp(GST_OBJECT_NAME(factory), "subparse") != 0)
        return;
    auto h = static_cast<PQVNHandle>(data);
    if (auto sink = adopt(gst_element_get_static_pad(element, "sink")))
        gst_pad_add_probe(sink.get(), GST_PAD_PROBE_TYPE_BUFFER, parser_first_data_cb,
                          pipeline(h), nullptr);
    if (auto src = adopt(gst_element_get_static_pad(element, "src")))
        gst_pad_add_probe(src.get(),
                          static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_EVENT_UPSTREAM |
                                                       GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                          parser_seek_cb, new ParserSeek(h),
                          [](gpointer s) { delete static_cast<ParserSeek *>(s); });
}

void watch_subtitle_parsers(PQVNHandle h, GstElement *p) {
    if (g_signal_handler_find(p, static_cast<GSignalMatchType>(G_SIGNAL_MATCH_FUNC), 0, 0,
                              nullptr, reinterpret_cast<gpointer>(parser_added_cb), nullptr))
        return;
    // The handle outlives the player and every parser inside it.
    g_signal_connect(p, "deep-element-added", G_CALLBACK(parser_added_cb), h);
}

void resend_when_settled_cb(GstBus *, GstMessage *message, gpointer data) {
    auto h = static_cast<PQVNHandle>(data);
    GstElement *p = pipeline(h);
    if (p && GST_MESSAGE_SRC(message) == GST_OBJECT(p) &&
        playback(h)->subtitle_resend.exchange(false))
        resend_from_position(h, true);
}

// A player still taking up an earlier change (a flush a moment ago) cannot
// be sent on from its position yet: it is, once it has settled, so a quick
// second change also reaches the cues queued with the first.
void resend_when_settled(PQVNHandle h, GstElement *p) {
    if (gst_element_get_state(p, nullptr, nullptr, 0) != GST_STATE_CHANGE_ASYNC)
        return;
    auto bus = adopt(gst_element_get_bus(p));
    if (!g_signal_handler_find(bus.get(), static_cast<GSignalMatchType>(G_SIGNAL_MATCH_FUNC), 0,
                               0, nullptr, reinterpret_cast<gpointer>(resend_when_settled_cb),
                               nullptr))
        g_signal_connect(bus.get(), "message::async-done", G_CALLBACK(resend_when_settled_cb), h);
    playback(h)->subtitle_resend.store(true);
}

} // namespace

void subtitle_remove_probe(PQVNHandle h) {
    if (!h)
        return;
    std::lock_guard lock(playback(h)->probe_mutex);
    remove_probe_locked(h);
}

} // namespace qvn

using namespace qvn;

extern "C" {

QVN_API void qvn_set_subtitle_uri(PQVNHandle h, const char *uri) {
    GstElement *p = pipeline(h);
    if (!p || !uri)
        return;
    QVN_LOG("Setting SubTitle to %s", uri);
    subtitle_remove_probe(h);
    watch_subtitle_parsers(h, p);
    // An empty name means no subtitle. Given as a name, the player builds a
    // source for it that fails inside the next start, and tearing that down
    // there can deadlock the start against the media's type finder.
    g_object_set(p, "suburi", *uri ? uri : nullptr, nullptr);
}

QVN_API void qvn_set_subtitle_font(PQVNHandle h, const char *font) {
    GstElement *p = pipeline(h);
    if (!p || !font)
        return;
    QVN_LOG("Setting SubFont to %s", font);
    g_object_set(p, "subtitle-font-desc", font, nullptr);
    // The player gives its font to its own overlay only; the subtitles are
    // drawn by the video bin's.
    if (auto overlay = adopt(subtitle_overlay(h)))
        g_object_set(overlay.get(), "font-desc", font, nullptr);
}

QVN_API void qvn_set_subtitle_encodings(PQVNHandle h, const char *encoding) {
    GstElement *p = pipeline(h);
    if (!p || !encoding)
        return;
    QVN_LOG("Setting subtitle-encoding to %s", encoding);
    g_object_set(p, "subtitle-encoding", encoding, nullptr);
}

QVN_API int32_t qvn_get_encodings_count(void) {
    return static_cast<int32_t>(G_N_ELEMENTS(encodings));
}

QVN_API void qvn_get_subtitle_encoding_index(int32_t index, char *encoding, char *display) {
    if (index < 0 || index >= qvn_get_encodings_count())
        return;
    const EncodingRow &row = encodings[index];
    if (encoding)
        std::memcpy(encoding, row.charset, std::strlen(row.charset) + 1);
    if (display)
        std::memcpy(display, row.display, std::strlen(row.display) + 1);
}

QVN_API void qvn_set_subtitle_track(PQVNHandle h, int32_t index) {
    GstElement *p = pipeline(h);
    if (!p)
        return;
    gint n = 0, current = -1;
    g_object_get(p, "n-text", &n, "current-text", &current, nullptr);
    store(h->stStreamsInfo.nText, static_cast<int32_t>(n));
    store(h->stStreamsInfo.nCurText, static_cast<int32_t>(current));
    if (index >= n || index == current)
        return;
    subtitle_remove_probe(h);
    g_object_set(p, "current-text", index, nullptr);
    init_sub_sync_cb(h);
}

QVN_API void qvn_set_subtitle_sync(PQVNHandle h, int32_t tenths) {
    if (!pipeline(h))
        return;
    const int32_t before = load(h->nTextSec);
    store(h->nTextSec, tenths);
    // The cues the player has already queued behind the probe carry the old
    // delay and would show at their old times for as long as the queue
    // reaches ahead, many seconds. Flush them: the parser sends them again
    // from the current position, through the probe.
    if (init_sub_sync_cb(h) && tenths != before && !resend_from_position(h, true))
        resend_when_settled(h, pipeline(h));
}

} // extern "C"
