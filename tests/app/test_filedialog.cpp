// The open dialog: the filter conversion, and the real dialog driven the way
// a user would.
#include "AppTestSupport.h"
#include "FileDialog.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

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

    // Runs the dialog; once it is up as the modal window, `drive` gets it,
    // pointed at the folder, and is expected to close it.
    QStringList run(const std::function<void(QFileDialog *)> &drive) {
        bool driven = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog || driven)
                return;
            driven = true;
            poll.stop();
            dialog->setDirectory(folder_.path());
            QPointer<QFileDialog> guard(dialog);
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

    // The dialog's view of the folder's files.
    static QAbstractItemView *fileView(QFileDialog *dialog) {
        return dialog->findChild<QAbstractItemView *>(dialog->viewMode() == QFileDialog::Detail
                                                          ? QStringLiteral("treeView")
                                                          : QStringLiteral("listView"));
    }

    // Names the file view shows, sorted, as one text.
    static QString shownNames(QFileDialog *dialog) {
        const QAbstractItemView *view = fileView(dialog);
        if (!view)
            return QStringLiteral("(no file view)");
        QStringList names;
        const QModelIndex root = view->rootIndex();
        for (int row = 0; row < view->model()->rowCount(root); ++row)
            names << view->model()->index(row, 0, root).data().toString();
        names.sort();
        return names.join(QLatin1Char(' '));
    }

    // Clicks the file view's entry `name`, adding to the selection with
    // `modifiers`.
    static void clickEntry(QFileDialog *dialog, const QString &name,
                           Qt::KeyboardModifiers modifiers) {
        QAbstractItemView *view = fileView(dialog);
        ASSERT_NE(view, nullptr);
        const QModelIndex root = view->rootIndex();
        for (int row = 0; row < view->model()->rowCount(root); ++row) {
            const QModelIndex entry = view->model()->index(row, 0, root);
            if (entry.data().toString() != name)
                continue;
            view->scrollTo(entry);
            QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers,
                              view->visualRect(entry).center());
            return;
        }
        ADD_FAILURE() << "no entry " << name.toStdString();
    }

    QTemporaryDir folder_;
};

TEST_F(OpenFilesDialogTest, ReturnsTheChosenFiles) {
    QString shown;
    const QStringList chosen = run([&](QFileDialog *dialog) {
        // The first filter is in force and matches whatever the case.
        testsupport::WaitFor([&] { return shownNames(dialog) == QLatin1String("B.MP4 a.wmv"); });
        shown = shownNames(dialog);
        clickEntry(dialog, QStringLiteral("a.wmv"), Qt::NoModifier);
        clickEntry(dialog, QStringLiteral("B.MP4"), Qt::ControlModifier);
        auto *buttons = dialog->findChild<QDialogButtonBox *>();
        ASSERT_NE(buttons, nullptr);
        QTest::mouseClick(buttons->button(QDialogButtonBox::Open), Qt::LeftButton);
    });

    EXPECT_EQ(shown.toStdString(), "B.MP4 a.wmv");
    const QDir folder(folder_.path());
    const QString expected =
        folder.absoluteFilePath("a.wmv") + QLatin1Char('|') + folder.absoluteFilePath("B.MP4");
    EXPECT_EQ(chosen.join(QLatin1Char('|')).toStdString(), expected.toStdString());
}

TEST_F(OpenFilesDialogTest, CancelReturnsNothing) {
    const QStringList chosen = run([](QFileDialog *dialog) {
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        QTest::keyClicks(name, QStringLiteral("a.wmv"));
        auto *buttons = dialog->findChild<QDialogButtonBox *>();
        ASSERT_NE(buttons, nullptr);
        QTest::mouseClick(buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
    });

    EXPECT_TRUE(chosen.isEmpty());
}
