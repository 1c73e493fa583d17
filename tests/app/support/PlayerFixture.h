// A main window with the real engine, ready to play, and the clips the
// player's tests open.
#pragma once

#include "AppTestSupport.h"
#include "uPlayerMain.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QString>

#include <memory>
#include <string>

namespace apptest {

// A Matroska clip of `seconds` at 10 frames per second, 320x240 H.264 in one
// solid colour (0xAARRGGBB) with a Vorbis sine.
std::string SolidClip(const std::string &name, uint32_t argb, int seconds);
// One video, two audio streams (English, French) and one subtitle stream
// tagged Korean.
std::string MultiStreamClip();

inline QString Q(const std::string &s) { return QString::fromStdString(s); }

class PlayerTest : public testing::Test {
protected:
    void TearDown() override;
    // Opens the window on a bundle with the engine library (a fresh one, or
    // `folder`); `waitReady` waits until the engine is ready and the control
    // bar enabled.
    TFrmVireoMain &Open(bool waitReady = true, const QString &folder = QString());
    // True once `path` plays and the refresh has seen its duration.
    bool Plays(const QString &path) const;
    bool WaitPlays(const QString &path) const;

    std::unique_ptr<TFrmVireoMain> w;
    QvnkitLog log;
};

// The player under a window manager (openbox), which full screen needs.
class ManagedPlayerTest : public PlayerTest {
protected:
    void SetUp() override;
    void TearDown() override;
    QProcess wm;
};

} // namespace apptest
