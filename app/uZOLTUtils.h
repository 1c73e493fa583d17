// Small shared routines of the player.
#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <bitset>
#include <cstdint>
#include <memory>
#include <stdexcept>

class QWidget;

// A set of 8-bit character codes.
using TSysCharSet = std::bitset<256>;

// Raised when a file cannot be opened or read.
class EInOutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Byte-order-mark kinds of GetSmiEncodeType.
enum : uint8_t { smiNoBOM = 0, smiUTF16LE = 1, smiUTF16BE = 2, smiUTF8 = 3 };

// Take and release the global lock; nothing while it does not exist.
void CSLock();
void CSUnlock();

// `path` ending in "/" ("" becomes "/").
QString AddBackSlash(const QString &path);

// The version the build stamps into the program (major.minor.build).
QString GetAppVersionStr();

// The first of the system's preferred user-interface languages, as given
// ("ko", "ko-KR", ...); empty when the system names none.
QString GetOSLangID();

// True when a preferred-language identifier names Korean, with or without a
// script or region: "ko", "ko-KR", "ko_KR", in any letter case.
bool IsKoreanLangID(const QString &langID);

// Splits `text` (its line breaks normalised to LF) at every character whose
// code is in `delimiters` into `list`: empty fields count, an empty last field
// does not, and an empty text leaves the list untouched. A null list raises.
void StringSplitToStrings(const QString &text, const TSysCharSet &delimiters, QStringList *list);
std::unique_ptr<QStringList> StringSplit(const QString &text, char delimiter);
void StringSplit(const QString &text, char delimiter, QStringList *list);

// Reads "major.minor.build"; unreadable or missing parts give 0.
void StringParseVersion(const QString &text, int32_t &major, int32_t &minor, int32_t &build);
// 1 when A is newer than B, -1 when older, 0 when equal.
int32_t ModuleCompareVersion(const QString &a, const QString &b);

// Opens a web address with the desktop's default handler; returns at once.
void ShellExeOpen(const QString &target);

// An alert with a time-out: 0 default button, 1 alternate button, 3
// cancelled or timed out. It blocks none of the application's windows: from a
// worker thread it shows on the user-interface thread while the worker waits,
// and a raised `abort` takes it down and gives 3. With an `owner` window the
// alert stays above it.
uint32_t ShowMessageCF(const QString &title, const QString &message, const QString &defaultButton,
                       const QString &alternateButton, double timeoutSec,
                       const std::atomic<bool> *abort = nullptr, QWidget *owner = nullptr);

// The byte-order mark at the start of a file (smi... kinds); raises
// EInOutError when the file cannot be opened or read.
uint8_t GetSmiEncodeType(const QString &path);

// Fills a message text's one placeholder ("%d" or "%0.1f" style, "%%" for a
// percent sign). The texts come from replaceable language files, so anything
// else that looks like a placeholder is shown as it stands, never interpreted.
QString FormatMessageText(const QString &format, int value);
QString FormatMessageText(const QString &format, double value);
// True when a message text holds at most one placeholder and it is of the
// wanted kind, and every other "%" is written "%%": a text a language file
// may replace a message with.
bool MessageTextFits(const QString &format, bool wantsInteger);
