// The player's Open command on a folder whose names are not all UTF-8, as
// archives made on other systems unpack them: the real window's dialog lists
// each name decoded, and the chosen one plays with its bytes in the engine's
// URI.
#include "FileNames.h"
#include "OpenDialog.h"
#include "PlayerFixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <unistd.h>

using apptest::Q;
using testsupport::WaitFor;

namespace {

struct PickCase {
    const char *name;
    const char *shown;
    QByteArray uriName; // as the engine's URI carries it
};
class OpenDialogWindow : public apptest::PlayerTest,
                         public testing::WithParamInterface<PickCase> {};

TEST_P(OpenDialogWindow, ListsEveryNameDecodedAndPlaysTheChosenOnesBytes) {
    const QString clip = Q(apptest::SolidClip("open-dialog.mkv", 0xff406080, 30));
    QTemporaryDir media;
    const QByteArray folder = QFile::encodeName(media.path());
    // "한글 영화" in CP949, and a Latin-1 name.
    const QByteArray names[] = {"caf\xe9.mkv", "\xc7\xd1\xb1\xdb \xbf\xb5\xc8\xad.mkv"};
    QByteArray chosenBytes;
    for (const QByteArray &name : names) {
        const QByteArray path = folder + '/' + name;
        ASSERT_EQ(link(QFile::encodeName(clip).constData(), path.constData()), 0);
        if (QByteArray::fromPercentEncoding(GetParam().uriName) == name)
            chosenBytes = path;
    }
    // The temporary folder cannot name them to remove them.
    const auto removeAll = [&] {
        for (const QByteArray &name : names)
            unlink((folder + '/' + name).constData());
    };
    struct Removal {
        std::function<void()> run;
        ~Removal() { run(); }
    } removal{removeAll};

    TFrmVireoMain &w = Open();
    QString shown;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<platform::TOpenDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        poll.stop();
        dialog->SetFolder(platform::PathFromBytes(folder));
        auto *view = dialog->findChild<QTreeWidget *>(QStringLiteral("fileList"));
        QStringList rows;
        QTreeWidgetItem *pick = nullptr;
        for (int row = 0; row < view->topLevelItemCount(); ++row) {
            rows << view->topLevelItem(row)->text(0);
            if (rows.last() == QString::fromUtf8(GetParam().shown))
                pick = view->topLevelItem(row);
        }
        shown = rows.join(QLatin1Char('|'));
        if (!pick) {
            dialog->reject();
            return;
        }
        const QPoint at = view->visualItemRect(pick).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    });
    poll.start(50);
    w.BtnFileOpenClick();

    EXPECT_EQ(shown, QString::fromUtf8("café.mkv|한글 영화.mkv"));
    const QString chosen = platform::PathFromBytes(chosenBytes);
    EXPECT_TRUE(WaitPlays(chosen));
    const std::string uri = "Setting URI to file:///" + (folder + '/' + GetParam().uriName).toStdString();
    EXPECT_GE(log.find(uri), 0) << uri;
}

INSTANTIATE_TEST_SUITE_P(
    Names, OpenDialogWindow,
    testing::Values(PickCase{"Latin1", "café.mkv", "caf%E9.mkv"},
                    PickCase{"CP949", "한글 영화.mkv", "%C7%D1%B1%DB %BF%B5%C8%AD.mkv"}),
    [](const testing::TestParamInfo<PickCase> &info) { return std::string(info.param.name); });

} // namespace
