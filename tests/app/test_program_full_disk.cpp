// The program with its configuration folder on a file system that is full:
// quitting must leave the settings exactly as they were.
#include "PlayerFixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <unistd.h>

using apptest::Q;
using testsupport::WaitFor;

namespace {

// A 256 KiB file system in a mount name space of the player's own, mounted
// over the configuration folder; the settings file (when given) is put in,
// the rest is filled up, and the player runs on it. When it has ended, what
// its folder then holds is copied out to `out`/after, the player's exit code
// becomes the shell's, and its process id is in `out`/pid.
const char cScript[] = R"sh(
config=$1 seed=$2 out=$3 program=$4 clip=$5
mount -t tmpfs -o size=256k tmpfs "$config" || exit 77
mkdir "$config/Vireo" || exit 78
if [ -n "$seed" ]; then cp "$seed" "$config/Vireo/VireoEnv.ini" || exit 78; fi
dd if=/dev/zero of="$config/filler" bs=4096 2>/dev/null
[ "$(df --output=avail "$config" | tail -n 1)" -eq 0 ] || exit 78
"$program" "$clip" &
echo $! > "$out/pid"
wait $!
rc=$?
cp -a "$config/Vireo" "$out/after" || exit 78
exit $rc
)sh";

struct FullDiskCase {
    const char *name;
    QByteArray settings; // empty: a first start
};
class ProgramOnAFullDisk : public testing::TestWithParam<FullDiskCase> {};

TEST_P(ProgramOnAFullDisk, QuitsWithZeroAndLeavesTheSettingsAsTheyWere) {
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a file system needs the superuser";
    const QString clip = Q(apptest::SolidClip("full-disk.mkv", 0xff808000, 30));
    QTemporaryDir config, runtime, out;
    QString seed;
    if (!GetParam().settings.isEmpty()) {
        seed = out.filePath(QStringLiteral("seed.ini"));
        QFile file(seed);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(GetParam().settings), GetParam().settings.size());
    }
    QProcess p;
    p.setProcessEnvironment(apptest::ProgramEnvironment(config.path(), runtime.path()));
    QByteArray log;
    QObject::connect(&p, &QProcess::readyReadStandardError, &p,
                     [&] { log += p.readAllStandardError(); });
    p.start(QStringLiteral("unshare"),
            {QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
             QString::fromLatin1(cScript), QStringLiteral("sh"), config.path(), seed, out.path(),
             QStringLiteral(VIREO_PROGRAM_FILE), clip});
    ASSERT_TRUE(p.waitForStarted(10000));
    const auto ended = [&] { return p.state() == QProcess::NotRunning; };
    // Playing: the settings were read and the window is up.
    ASSERT_TRUE(WaitFor([&] { return ended() || log.contains("Setting URI to file:///"); },
                        std::chrono::seconds(60)));
    if (ended() && p.exitCode() == 77)
        GTEST_SKIP() << "no file system could be mounted here: " << log.constData();
    ASSERT_FALSE(ended()) << log.right(3000).constData();
    QFile pidFile(out.filePath(QStringLiteral("pid")));
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    ASSERT_EQ(kill(static_cast<pid_t>(pidFile.readAll().trimmed().toInt()), SIGTERM), 0);
    ASSERT_TRUE(WaitFor(ended, std::chrono::seconds(60)));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << log.right(3000).constData();

    // No temporary file left behind, and the old file whole, or no file at
    // all on a first start.
    const QDir after(out.filePath(QStringLiteral("after")));
    ASSERT_TRUE(after.exists());
    const QStringList expected = GetParam().settings.isEmpty()
                                     ? QStringList()
                                     : QStringList{QStringLiteral("VireoEnv.ini")};
    EXPECT_EQ(after.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), expected);
    if (!GetParam().settings.isEmpty()) {
        QFile settings(after.filePath(QStringLiteral("VireoEnv.ini")));
        ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
        EXPECT_EQ(settings.readAll(), GetParam().settings);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, ProgramOnAFullDisk,
    testing::Values(
        FullDiskCase{"Kept", QByteArray("\xEF\xBB\xBF[UserInfo]\n"
                                        "UserGuid={6F1C2A88-0D3B-4E57-9A41-2C7B5E90D1F3}\n\n"
                                        "[EnvSetting]\nLanguageIndex=1\nVolume=35\n\n"
                                        "[SizeAndPosition]\nXPos=40\nYPos=30\nWidth=800\n"
                                        "Height=600\n\n")},
        FullDiskCase{"FirstStart", QByteArray()}),
    [](const testing::TestParamInfo<FullDiskCase> &info) { return std::string(info.param.name); });

} // namespace
