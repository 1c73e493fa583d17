// The open dialog: the filter conversion, and the real dialog driven the way
// a user would.
#include "AppTestSupport.h"
#include "FileDialog.h"
#include "FileNames.h"
#include "OpenDialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

namespace {

const char kPlayerFilter[] =
    "Media Files|*.wmv;*.mp4;*.mkv;*.avi;*.mov;*.m2t;*.ts;*.flv;*.mp3;*.wav;*.wma;*.ogg;*.spx|"
    "Video Files|*.wmv;*.mp4;*.mkv;*.avi;*.mov;*.ogg;*.ogv;*.m2t;*.ts;*.flv|"
    "Audio Files|*.mp3;*.wav;*.wma;*.ogg;*.spx|"
    "All Files|*.*|";

} // namespace

// ---- DialogFilters ----------------------------------------------------------

struct FilterCase {
    const char *filter;
    std::vector<const char *> expected;
};
class DialogFiltersTest : public testing::TestWithParam<FilterCase> {};
TEST_P(DialogFiltersTest, BecomeQtNameFilters) {
    QStringList expected;
    for (const char *e : GetParam().expected)
        expected << QString::fromUtf8(e);
    EXPECT_EQ(platform::DialogFilters(QString::fromUtf8(GetParam().filter)), expected);
}
INSTANTIATE_TEST_SUITE_P(
    Filters, DialogFiltersTest,
    testing::Values(
        FilterCase{kPlayerFilter,
                   {"Media Files (*.wmv *.mp4 *.mkv *.avi *.mov *.m2t *.ts *.flv *.mp3 *.wav "
                    "*.wma *.ogg *.spx)",
                    "Video Files (*.wmv *.mp4 *.mkv *.avi *.mov *.ogg *.ogv *.m2t *.ts *.flv)",
                    "Audio Files (*.mp3 *.wav *.wma *.ogg *.spx)", "All Files (*)"}},
        FilterCase{"Text|*.txt", {"Text (*.txt)"}},
        FilterCase{"Text|*.txt;;*.log;|", {"Text (*.txt *.log)"}},
        FilterCase{"Any|*.*;*.mp4|", {"Any (* *.mp4)"}},
        FilterCase{"Empty||Text|*.txt|Dangling", {"Text (*.txt)"}},
        FilterCase{"", {}}, FilterCase{"|", {}}));

// ---- the dialog --------------------------------------------------------------

class OpenFilesDialogTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        for (const char *name : {"a.wmv", "B.MP4", "c.txt"}) {
            QFile file(folder_.filePath(QString::fromUtf8(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("x");
        }
    }
    void TearDown() override {
        // The temporary folder cannot name them to remove them.
        for (const QByteArray &path : made_)
            unlink(path.constData());
    }

    // Makes the file `name` (bytes) in the folder; its whole name as bytes.
    QByteArray make(const QByteArray &name) {
        const QByteArray path = QFile::encodeName(folder_.path()) + '/' + name;
        const int fd = open(path.constData(), O_CREAT | O_WRONLY, 0644);
        EXPECT_GE(fd, 0) << path.constData();
        close(fd);
        made_.append(path);
        return path;
    }

    // Runs the dialog; once it is up as the modal window, `drive` gets it,
    // pointed at the folder unless `where` says otherwise, and is expected to
    // close it.
    QStringList run(const std::function<void(platform::TOpenDialog *)> &drive,
                    bool pointAtFolder = true) {
        bool driven = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *dialog = qobject_cast<platform::TOpenDialog *>(QApplication::activeModalWidget());
            if (!dialog || driven)
                return;
            driven = true;
            poll.stop();
            if (pointAtFolder)
                dialog->SetFolder(folder_.path());
            QPointer<platform::TOpenDialog> guard(dialog);
            drive(dialog);
            // A failed step must not leave the test waiting for the dialog.
            if (guard && guard->isVisible()) {
                ADD_FAILURE() << "the dialog is still open";
                guard->reject();
            }
        });
        poll.start(50);
        const QStringList chosen =
            platform::OpenFilesDialog(nullptr, QString::fromUtf8(kPlayerFilter));
        EXPECT_TRUE(driven);
        return chosen;
    }

    static QTreeWidget *fileView(platform::TOpenDialog *dialog) {
        return dialog->findChild<QTreeWidget *>(QStringLiteral("fileList"));
    }

    // Names the file view shows, in its order, as one text.
    static QString shownNames(platform::TOpenDialog *dialog) {
        const QTreeWidget *view = fileView(dialog);
        if (!view)
            return QStringLiteral("(no file view)");
        QStringList names;
        for (int row = 0; row < view->topLevelItemCount(); ++row)
            names << view->topLevelItem(row)->text(0);
        return names.join(QLatin1Char('|'));
    }

    // The file view's entry `name`, or null.
    static QTreeWidgetItem *entry(platform::TOpenDialog *dialog, const QString &name) {
        QTreeWidget *view = fileView(dialog);
        for (int row = 0; view && row < view->topLevelItemCount(); ++row)
            if (view->topLevelItem(row)->text(0) == name)
                return view->topLevelItem(row);
        ADD_FAILURE() << "no entry " << name.toStdString();
        return nullptr;
    }

    // Clicks the file view's entry `name`, adding to the selection with
    // `modifiers`; twice for a double click.
    static void clickEntry(platform::TOpenDialog *dialog, const QString &name,
                           Qt::KeyboardModifiers modifiers, bool twice = false) {
        QTreeWidget *view = fileView(dialog);
        QTreeWidgetItem *item = entry(dialog, name);
        ASSERT_NE(item, nullptr);
        view->scrollToItem(item);
        const QPoint at = view->visualItemRect(item).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, at);
        if (twice)
            QTest::mouseDClick(view->viewport(), Qt::LeftButton, modifiers, at);
    }

    static void clickButton(platform::TOpenDialog *dialog, QDialogButtonBox::StandardButton which) {
        auto *buttons = dialog->findChild<QDialogButtonBox *>();
        ASSERT_NE(buttons, nullptr);
        QTest::mouseClick(buttons->button(which), Qt::LeftButton);
    }

    QTemporaryDir folder_;
    QList<QByteArray> made_;
};

TEST_F(OpenFilesDialogTest, ReturnsTheChosenFiles) {
    QString shown;
    const QStringList chosen = run([&](platform::TOpenDialog *dialog) {
        // The first filter is in force and matches whatever the case.
        shown = shownNames(dialog);
        clickEntry(dialog, QStringLiteral("a.wmv"), Qt::NoModifier);
        clickEntry(dialog, QStringLiteral("B.MP4"), Qt::ControlModifier);
        clickButton(dialog, QDialogButtonBox::Open);
    });

    EXPECT_EQ(shown.toStdString(), "a.wmv|B.MP4");
    const QDir folder(folder_.path());
    const QString expected =
        folder.absoluteFilePath("a.wmv") + QLatin1Char('|') + folder.absoluteFilePath("B.MP4");
    EXPECT_EQ(chosen.join(QLatin1Char('|')).toStdString(), expected.toStdString());
}

TEST_F(OpenFilesDialogTest, CancelReturnsNothing) {
    const QStringList chosen = run([](platform::TOpenDialog *dialog) {
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        QTest::keyClicks(name, QStringLiteral("a.wmv"));
        clickButton(dialog, QDialogButtonBox::Cancel);
    });

    EXPECT_TRUE(chosen.isEmpty());
}

// Names as archives made on other systems unpack them, a folder, and what
// the list leaves out: a pipe (which an open would wait on for ever), a
// hidden file and a file the filter does not take.
struct NameCase {
    const char *name;
    const char *chosen; // as shown
    QByteArray bytes;   // as the file system names it
};
class OpenFilesDialogNames : public OpenFilesDialogTest,
                             public testing::WithParamInterface<NameCase> {};

TEST_P(OpenFilesDialogNames, ListsEveryNameDecodedFoldersFirstAndReturnsItsBytes) {
    make("caf\xe9.mkv");
    make("\xc7\xd1\xb1\xdb \xbf\xb5\xc8\xad.mkv");
    make(".hidden.mkv");
    const QByteArray pipe = QFile::encodeName(folder_.path()) + "/pipe.mkv";
    ASSERT_EQ(mkfifo(pipe.constData(), 0600), 0);
    ASSERT_TRUE(QDir(folder_.path()).mkdir(QStringLiteral("Zfolder")));
    QString shown;
    const QStringList chosen = run([&](platform::TOpenDialog *dialog) {
        shown = shownNames(dialog);
        clickEntry(dialog, QString::fromUtf8(GetParam().chosen), Qt::NoModifier, true);
    });

    EXPECT_EQ(shown, QString::fromUtf8("Zfolder|a.wmv|B.MP4|café.mkv|한글 영화.mkv"));
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(platform::PathToBytes(chosen.constFirst()),
              QFile::encodeName(folder_.path()) + '/' + GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Names, OpenFilesDialogNames,
    testing::Values(NameCase{"Latin1", "café.mkv", "caf\xe9.mkv"},
                    NameCase{"CP949", "한글 영화.mkv", "\xc7\xd1\xb1\xdb \xbf\xb5\xc8\xad.mkv"},
                    NameCase{"Utf8", "a.wmv", "a.wmv"}),
    [](const testing::TestParamInfo<NameCase> &info) { return std::string(info.param.name); });

TEST_F(OpenFilesDialogTest, GoesIntoAFolderUpAgainAndToATypedLocationAndRemembersIt) {
    // A folder that is not UTF-8 either.
    const QByteArray inner = QFile::encodeName(folder_.path()) + "/d\xe9j\xe0";
    ASSERT_EQ(mkdir(inner.constData(), 0755), 0);
    const QByteArray clip = inner + "/inner.mp4";
    close(open(clip.constData(), O_CREAT | O_WRONLY, 0644));
    made_ = {clip};
    std::vector<QString> seen;
    run([&](platform::TOpenDialog *dialog) {
        clickEntry(dialog, QStringLiteral("déjà"), Qt::NoModifier, true);
        seen.push_back(shownNames(dialog));
        QTest::mouseClick(dialog->findChild<QToolButton *>(QStringLiteral("upButton")),
                          Qt::LeftButton);
        seen.push_back(shownNames(dialog));
        auto *location = dialog->findChild<QLineEdit *>(QStringLiteral("locationEdit"));
        ASSERT_NE(location, nullptr);
        // What the field shows leads back to the folder as it is named.
        location->setText(location->text() + QStringLiteral("/déjà"));
        QTest::keyClick(location, Qt::Key_Return);
        seen.push_back(shownNames(dialog));
        // Where it was, it says so, and it stays; the file chosen in the
        // list is not opened by that Return.
        clickEntry(dialog, QStringLiteral("inner.mp4"), Qt::NoModifier);
        location->setText(folder_.path() + QStringLiteral("/missing"));
        QTimer::singleShot(0, [] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
                box->accept();
        });
        QTest::keyClick(location, Qt::Key_Return);
        seen.push_back(dialog->isVisible() ? shownNames(dialog) : QStringLiteral("(closed)"));
        clickButton(dialog, QDialogButtonBox::Cancel);
    });
    // The next run begins where this one ended.
    QByteArray reopened;
    const QStringList chosen = run(
        [&](platform::TOpenDialog *dialog) {
            reopened = platform::PathToBytes(dialog->Folder());
            clickEntry(dialog, QStringLiteral("inner.mp4"), Qt::NoModifier);
            QTest::keyClick(fileView(dialog), Qt::Key_Return);
        },
        false);
    rmdir(inner.constData());

    EXPECT_EQ(seen, (std::vector<QString>{QStringLiteral("inner.mp4"),
                                          QStringLiteral("déjà|a.wmv|B.MP4"),
                                          QStringLiteral("inner.mp4"), QStringLiteral("inner.mp4")}));
    EXPECT_EQ(reopened, inner);
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(platform::PathToBytes(chosen.constFirst()), clip);
}

TEST_F(OpenFilesDialogTest, ATypedNameOpensTheFileShownAsIt) {
    const QByteArray latin1 = make("caf\xe9.mkv");
    const QStringList chosen = run([](platform::TOpenDialog *dialog) {
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        // The test's keyboard has no é: the text goes in as a paste would.
        name->insert(QStringLiteral("café.mkv"));
        QTest::keyClick(name, Qt::Key_Return);
    });

    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(platform::PathToBytes(chosen.constFirst()), latin1);
}
