// The snapshot command: the file holds the picture on screen when the
// command was chosen, however long the user takes to name it, and the dialog
// suggests a name in the pictures folder.
#include "PlayerFixture.h"
#include "TestMedia.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

using apptest::Q;
using testsupport::WaitFor;

namespace {

// Red for the first three seconds, blue for the next seventeen.
std::string RedThenBlueClip() {
    // Each part is one test-source branch feeding the concat named c. At 10 frames per second, 30
    // frames last 3 s and 170 last 17 s.
    auto part = [](const char *colour, int frames) {
        return std::string("videotestsrc pattern=solid-color foreground-color=") + colour +
               " num-buffers=" + std::to_string(frames) +
               " ! video/x-raw,width=320,height=240,framerate=10/1 ! c. ";
    };
    // key-int-max=10 puts a key frame every second.
    return testmedia::make("red-then-blue.mkv",
                           "concat name=c ! videoconvert ! video/x-raw,format=I420 "
                           "! x264enc speed-preset=ultrafast key-int-max=10 ! h264parse "
                           "! matroskamux ! filesink location={out} " +
                               part("0xffff0000", 30) + part("0xff0000ff", 170));
}

} // namespace

// Positions are in nanoseconds. 3'723'456'000'000 ns is 3723.456 s, which is 1 h 2 min 3.456 s,
// giving 01-02-03.456. Only the last extension is dropped ("a.b"), and a negative position gives
// all zeros.
TEST(SnapshotName, IsTheMediaNameAndThePosition) {
    const struct {
        const char *path;
        int64_t position;
        const char *name;
    } cases[] = {
        {"/media/holiday.mkv", 19'000'000'000, "holiday_00-00-19.000.jpg"},
        {"/media/a.b.mp4", 3'723'456'000'000, "a.b_01-02-03.456.jpg"},
        {"/media/영화.avi", 0, "영화_00-00-00.000.jpg"},
        {"/media/unknown.mkv", -1, "unknown_00-00-00.000.jpg"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SnapshotFileName(QString::fromUtf8(c.path), c.position), QString::fromUtf8(c.name))
            << c.path;
}

class Snapshot : public apptest::PlayerTest {};

TEST_F(Snapshot, HoldsThePictureShownWhenChosenNotWhenSaved) {
    // The pictures folder of the user's session.
    QTemporaryDir pictures;
    // Writing user-dirs.dirs points the session's pictures folder at the temporary directory. The
    // next assertion confirms that Qt picked it up.
    QFile dirs(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/user-dirs.dirs"));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_PICTURES_DIR=\"" + pictures.path().toUtf8() + "\"\n");
    dirs.close();
    ASSERT_EQ(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation), pictures.path());

    const QString clip = Q(RedThenBlueClip());
    TFrmVireoMain &w = Open();
    w.SelectOpenFile(clip);
    ASSERT_TRUE(WaitPlays(clip));
    // The command is chosen between 0.5 s and 2.5 s, inside the 3 s of red.
    ASSERT_TRUE(WaitFor([&] { return w.CurrDuration() > 500'000'000; }));
    ASSERT_LT(w.CurrDuration(), 2'500'000'000u) << "still red when chosen";

    QString suggested, folder, written;
    QTimer answer;
    // The timer keeps firing every 50 ms while the modal dialog runs its own event loop inside
    // trigger(). On its first sight of the dialog it records the folder and the suggested name.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        if (suggested.isEmpty()) {
            folder = dialog->directory().absolutePath();
            if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                suggested = name->text();
        }
        // The user takes their time: the playback has gone on to blue when
        // they save.
        if (w.CurrDuration() < 4'500'000'000u)
            return;
        written = dialog->directory().filePath(suggested);
        static_cast<QDialog *>(dialog)->accept();
    });
    answer.start(50);
    // trigger() returns only once the dialog has been closed.
    w.miSnapShot->trigger();
    answer.stop();

    EXPECT_EQ(folder, QDir(pictures.path()).absolutePath());
    // Seconds 0 to 2 in the name show that the suggestion was taken at the red time.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^red-then-blue_00-00-0[0-2]\\.\\d{3}\\.jpg$"))
                    .match(suggested)
                    .hasMatch())
        << suggested.toStdString();
    ASSERT_FALSE(written.isEmpty());
    // The image is waited on in case it is written after the dialog returns.
    ASSERT_TRUE(WaitFor([&] { return QImage(written).width() > 0; }));
    const QImage image(written);
    EXPECT_EQ(image.size(), QSize(320, 240));
    // A strongly red, scarcely blue centre pixel shows that the red frame was saved, not the blue
    // one on screen at saving.
    const QColor centre = image.pixelColor(160, 120);
    EXPECT_GT(centre.red(), 200) << centre.name().toStdString();
    EXPECT_LT(centre.blue(), 60) << centre.name().toStdString();
    // Nothing else was left in the folder.
    EXPECT_EQ(QDir(pictures.path()).entryList(QDir::Files), QStringList{QFileInfo(written).fileName()});
}
