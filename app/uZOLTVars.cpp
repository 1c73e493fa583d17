/*
 * Defines the player's global state: the lock pointer, the engine-ready flag and the message texts
 * with their built-in defaults, which a language file may replace. A file-scope object creates the
 * lock during static initialisation and, at program end, deletes it, sets the pointer back to null
 * and empties every text.
 */
#include "uZOLTVars.h"

std::recursive_mutex *GCriticalSection = nullptr;
std::atomic<bool> GIsQVNReady{false};

QString GMessageOKBtn = QStringLiteral("O  K");
QString GMessageCancelBtn = QStringLiteral("Cancel");
QString GMessageUpdateTitle = QStringLiteral("새버전 알림");
QString GMessageUpdateText = QStringLiteral("새버전이 업데이트 되었습니다.\r\n"
                                            "현재버전은 사용 할 수 없습니다.\r\n"
                                            "업데이트로 이동 하시겠습니까?");
QString GOSDMsgSeekForward = QStringLiteral("[%d초 앞으로]");
QString GOSDMsgSeekBack = QStringLiteral("[%d초 뒤로]");
// "%%" stands for one literal percent sign next to the integer that fills "%d".
QString GOSDMsgVolume = QStringLiteral("[볼륨 %d%%]");
QString GOSDMsgSubSync = QStringLiteral("[자막싱크 %0.1f초]");
QString GOSDMsgMediaRate = QStringLiteral("[재생속도 \u00D7%0.1f배속]");
QString GMessageOpenErrorTitle = QStringLiteral("Cannot open");
QString GMessageNotRegularFile = QStringLiteral("not a regular file");

namespace {

// The unit's start and end: the lock lives exactly as long as the program.
struct UnitLifetime {
    // The pointer is constant-initialised to null before this runs, so it is non-null only between
    // start-up and exit.
    UnitLifetime() { GCriticalSection = new std::recursive_mutex; }
    // The texts are defined above this object, so they are destroyed after it and are still alive
    // when cleared here.
    ~UnitLifetime() {
        delete GCriticalSection;
        GCriticalSection = nullptr;
        for (QString *text : {&GMessageOKBtn, &GMessageCancelBtn, &GMessageUpdateTitle,
                              &GMessageUpdateText, &GOSDMsgSeekForward, &GOSDMsgSeekBack,
                              &GOSDMsgVolume, &GOSDMsgSubSync, &GOSDMsgMediaRate,
                              &GMessageOpenErrorTitle, &GMessageNotRegularFile})
            text->clear();
    }
} unit;

} // namespace
