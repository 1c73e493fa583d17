// The About and media-information dialogs with the real engine under a real
// X server, and their links opened through the desktop opener.
#include "PlayerFixture.h"
#include "uAboutBox.h"
#include "uMediaInfoView.h"
#include "uZOLTConst.h"
#include "uZOLTVars.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>

using apptest::Q;
using testsupport::WaitFor;

namespace {

// name becomes the test-name suffix. variable and value are the single locale setting, and forum
// is the ForumURL expected for it.
struct ForumCase {
    const char *name;
    const char *variable; // the one locale variable the session sets
    const char *value;
    const char *forum;
};
// Parameterised over ForumCase, and inherits Open and WaitPlays from apptest::PlayerTest.
class AboutDialog : public apptest::PlayerTest, public testing::WithParamInterface<ForumCase> {};

TEST_P(AboutDialog, ShowsTheVersionsAndTheForumForTheLanguage) {
    apptest::UseLocaleVariable(GetParam().variable, GetParam().value);
    apptest::WriteSettings(QStringLiteral("[Network]\nHomePage=www.vireo.example\n"));
    TFrmVireoMain &w = Open();
    w.ShowAboutForm();
    ASSERT_NE(FrmAbout, nullptr);
    EXPECT_TRUE(FrmAbout->isVisible());
    // The dialog is shown modeless and parented to the main window.
    EXPECT_FALSE(FrmAbout->isModal());
    EXPECT_EQ(FrmAbout->parentWidget(), &w);
    EXPECT_EQ(FrmAbout->windowTitle(), QStringLiteral("Vireo"));
    EXPECT_EQ(FrmAbout->lbPrjName->text(), QStringLiteral("Vireo Global Media Player"));
    EXPECT_EQ(FrmAbout->lbVersion->text(),
              QStringLiteral("Version : " VIREO_EXPECTED_VERSION " \u03B1(Alpha)"));
    // QVNVersion must be three dot-separated numbers. The failure message prints the actual text.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+$"))
                    .match(w.QVNVersion())
                    .hasMatch())
        << qPrintable(w.QVNVersion());
    EXPECT_EQ(FrmAbout->lbCoreInfo->text(), QStringLiteral("Core : GStreamer V") + w.QVNVersion() +
                                                QStringLiteral(" (https://gstreamer.freedesktop.org/)"));
    EXPECT_EQ(FrmAbout->lbHomeURL->text(), QStringLiteral("Home : http://www.vireo.example"));
    // The forum label reads /forums in every language, while ForumURL differs. Korean settings
    // give /korea/, and kok_IN, though it starts with the letters ko, gets the general /forums/.
    // So the language is matched as a whole code, not as a prefix.
    EXPECT_EQ(FrmAbout->lbForumURL->text(),
              QStringLiteral("Forum : http://www.vireo.example/forums"));
    EXPECT_EQ(FrmAbout->HomeURL, QStringLiteral("http://www.vireo.example/"));
    EXPECT_EQ(FrmAbout->ForumURL, QString::fromLatin1(GetParam().forum));
    EXPECT_EQ(FrmAbout->BtnOK->text(), QStringLiteral("O  K"));

    // A second show takes the current OK text; OK hides.
    GMessageOKBtn = QStringLiteral("Close");
    // ShowAboutForm reads GMessageOKBtn again on each show, so the button takes the new text.
    w.ShowAboutForm();
    EXPECT_EQ(FrmAbout->BtnOK->text(), QStringLiteral("Close"));
    QTest::mouseClick(FrmAbout->BtnOK, Qt::LeftButton);
    EXPECT_FALSE(FrmAbout->isVisible());
}

// The last argument names each instance from ForumCase::name, for example
// Languages/AboutDialog.ShowsTheVersionsAndTheForumForTheLanguage/Korean.
INSTANTIATE_TEST_SUITE_P(
    Languages, AboutDialog,
    testing::Values(ForumCase{"Korean", "LANGUAGE", "ko", "http://www.vireo.example/korea/"},
                    ForumCase{"KoreanLang", "LANG", "ko_KR.UTF-8", "http://www.vireo.example/korea/"},
                    ForumCase{"KoreanLcAll", "LC_ALL", "ko_KR", "http://www.vireo.example/korea/"},
                    ForumCase{"English", "LANG", "en_US.UTF-8", "http://www.vireo.example/forums/"},
                    ForumCase{"Konkani", "LANG", "kok_IN", "http://www.vireo.example/forums/"}),
    [](const testing::TestParamInfo<ForumCase> &info) { return std::string(info.param.name); });

// There is no library in the bundle, so the version is empty and "V" is followed directly by the
// space. No settings are written here either.
TEST(AboutDialogWithoutEngine, ShowsAnEmptyFrameworkVersion) {
    TFrmVireoMain w(apptest::MakeBundleFolder(false));
    w.show();
    w.ShowAboutForm();
    EXPECT_EQ(FrmAbout->lbCoreInfo->text(),
              QStringLiteral("Core : GStreamer V (https://gstreamer.freedesktop.org/)"));
    // Without the maker's home page in the settings there is nothing to open.
    EXPECT_FALSE(FrmAbout->lbHomeURL->isVisible());
    EXPECT_FALSE(FrmAbout->lbForumURL->isVisible());
    EXPECT_TRUE(FrmAbout->HomeURL.isEmpty());
    EXPECT_TRUE(FrmAbout->ForumURL.isEmpty());
}

// Clicking each link must start xdg-open without waiting for it to exit and without a shell
// parsing the target.
TEST(AboutDialogLinks, OpenWithoutWaitingForTheOpenerOrAShell) {
    // An opener that stays until told to go, as a browser started without a
    // desktop session does; it records its arguments one a line.
    QTemporaryDir bin;
    // The script appends each argument to marker and waits until release exists, for at most 600 ×
    // 0.1 s = 60 s.
    const QString marker = bin.path() + QStringLiteral("/opened");
    const QString release = bin.path() + QStringLiteral("/release");
    {
        QFile script(bin.path() + QStringLiteral("/xdg-open"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '%1'; done\n"
                                    "i=0; while [ ! -e '%2' ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done\n")
                         .arg(marker, release)
                         .toUtf8());
        // The owner execute bit lets a PATH lookup run the script.
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                              QFileDevice::ExeOwner);
    }
    // Putting bin first makes this xdg-open shadow the system one for the rest of the process.
    setenv("PATH", (bin.path() + QStringLiteral(":") + qEnvironmentVariable("PATH")).toUtf8(), 1);

    apptest::WriteSettings(QStringLiteral("[Network]\nHomePage=www.vireo.example\n"));
    TFrmVireoMain w(apptest::MakeBundleFolder(false));
    w.show();
    w.ShowAboutForm();
    // A target with characters a shell would act on reaches the opener as it is.
    const QString pwned = bin.path() + QStringLiteral("/pwned");
    // If this URL passed through a shell, the $(touch …) substitution would create the pwned file.
    FrmAbout->ForumURL = QStringLiteral("http://forum.vireo.example/forums/?a=1&b=$(touch ") +
                         pwned + QStringLiteral(")");
    // Each label is paired with the exact argument the opener should receive. The core label opens
    // cFrameworkURL.
    const struct {
        TLinkLabel *label;
        QString opened;
    } links[] = {
        {FrmAbout->lbCoreInfo, QString::fromLatin1(cFrameworkURL)},
        {FrmAbout->lbHomeURL, QStringLiteral("http://www.vireo.example/")},
        {FrmAbout->lbForumURL, FrmAbout->ForumURL},
    };
    // expected grows with each click, and the marker must match it line for line and in order.
    // Each opener stays until release appears, so a click that waited for it would stall until the
    // script's 60 s limit.
    QStringList expected;
    for (const auto &link : links) {
        // Returns while the opener before it still runs.
        QTest::mouseClick(link.label, Qt::LeftButton, {}, QPoint(2, 2));
        expected.append(link.opened);
        EXPECT_TRUE(WaitFor([&] {
            QFile file(marker);
            return file.open(QIODevice::ReadOnly) &&
                   QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts) ==
                       expected;
        }));
    }
    // release does not exist until now, so every earlier opener was still running when the next
    // click returned.
    EXPECT_FALSE(QFile::exists(release));
    // Creating release lets the waiting scripts exit.
    QFile(release).open(QIODevice::WriteOnly);
    // The file is absent, so the command substitution in the URL was never run.
    EXPECT_FALSE(QFile::exists(pwned));
}

class MediaInfoDialog : public apptest::PlayerTest {};

TEST_F(MediaInfoDialog, ShowsOnlyAReportFollowsTheNextStartAndIsHiddenByOK) {
    TFrmVireoMain &w = Open();
    // No report yet: nothing is shown.
    w.ShowMediaInfoForm();
    // The view may not have been created yet, so null counts as not shown.
    EXPECT_TRUE(FrmMediaInfoView == nullptr || !FrmMediaInfoView->isVisible());

    const QString red = Q(apptest::SolidClip("dialog-red.mkv", 0xffff0000, 3));
    const QString blue = Q(apptest::SolidClip("dialog-blue-longer.mkv", 0xff0000ff, 4));
    w.SelectOpenFile(red);
    ASSERT_TRUE(WaitPlays(red));
    // The report is built after playback starts, so the test waits for its lines before showing
    // the dialog.
    ASSERT_TRUE(WaitFor([&] { return w.MediaInfoStrs().size() >= 2; }));
    w.ShowMediaInfoForm();
    ASSERT_NE(FrmMediaInfoView, nullptr);
    EXPECT_TRUE(FrmMediaInfoView->isVisible());
    EXPECT_EQ(FrmMediaInfoView->windowTitle(), QStringLiteral("Vireo"));
    EXPECT_TRUE(FrmMediaInfoView->mmoMediaInfo->isReadOnly());
    // The OK button takes its text from GMessageOKBtn.
    EXPECT_EQ(FrmMediaInfoView->BtnOK->text(), GMessageOKBtn);
    // One line per line break: the video header's CR LF is one break too.
    const auto shownReport = [&] {
        // Joins the report lines with LF, adds a final LF, then folds CR LF into LF. For example,
        // {"A\r\nB","C"} gives "A\nB\nC\n".
        QString report = w.MediaInfoStrs().join(QLatin1Char('\n')) + QLatin1Char('\n');
        return report.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    };
    EXPECT_EQ(FrmMediaInfoView->mmoMediaInfo->toPlainText(), shownReport());
    const QString redReport = shownReport();

    // A visible dialog follows the next file as soon as its report is made.
    w.SelectOpenFile(blue);
    ASSERT_TRUE(WaitPlays(blue));
    // This passes only once the report has changed from the red clip's and the open dialog shows
    // it, without being shown again.
    EXPECT_TRUE(WaitFor([&] {
        return shownReport() != redReport &&
               FrmMediaInfoView->mmoMediaInfo->toPlainText() == shownReport();
    }));

    QTest::mouseClick(FrmMediaInfoView->BtnOK, Qt::LeftButton);
    EXPECT_FALSE(FrmMediaInfoView->isVisible());
    w.SelectOpenFile(red);
    ASSERT_TRUE(WaitPlays(red));
    // Reopening the red clip brings back its original report.
    ASSERT_TRUE(WaitFor([&] { return shownReport() == redReport; }));
    EXPECT_FALSE(FrmMediaInfoView->isVisible());
    // A hidden dialog is not refreshed. It still holds the blue clip's report, which differs from
    // the current one.
    EXPECT_NE(FrmMediaInfoView->mmoMediaInfo->toPlainText(), shownReport());
}

} // namespace
