/*
 * A file-open dialog built on ReadFolder and ReadEntry, so names that are not UTF-8 are listed and
 * opened by their stored bytes. Show reads a folder into FEntries and Fill filters and sorts them
 * into the list, each row keeping its full path. The selection writes its names into the name
 * field; Open resolves that text either back to the selected rows or, when typed, through
 * TypedPath and ReadEntry. Choose then enters a single folder or accepts the files into FChosen.
 */
#include "OpenDialog.h"

#include "FileNames.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileIconProvider>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace platform {
namespace {

// Item data kept on column 0: the entry's full path and whether it is a folder.
enum { cPathRole = Qt::UserRole, cFolderRole };

// The patterns of a filter as DialogFilters makes it: "Desc (*.a *.b)".
QList<QRegularExpression> FilterPatterns(const QString &filter) {
    // Example: "Audio (*.mp3 *.OGG)" gives "*.mp3 *.OGG" and two case-insensitive patterns; a
    // filter without parentheses is split whole.
    const qsizetype open = filter.lastIndexOf(QLatin1Char('('));
    const qsizetype close = filter.lastIndexOf(QLatin1Char(')'));
    const QString patterns =
        open >= 0 && close > open ? filter.mid(open + 1, close - open - 1) : filter;
    QList<QRegularExpression> expressions;
    for (const QString &pattern : patterns.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        expressions.append(QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern),
                                              QRegularExpression::CaseInsensitiveOption));
    return expressions;
}

} // namespace

TOpenDialog::TOpenDialog(QWidget *parent, const QStringList &nameFilters) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Open"));
    setSizeGripEnabled(true);

    FLocation = new QLineEdit(this);
    FLocation->setObjectName(QStringLiteral("locationEdit"));
    auto *up = new QToolButton(this);
    up->setObjectName(QStringLiteral("upButton"));
    up->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent));
    up->setToolTip(QStringLiteral("Parent Folder"));
    up->setAutoRaise(true);
    auto *top = new QHBoxLayout;
    auto *lookIn = new QLabel(QStringLiteral("&Look in:"), this);
    lookIn->setBuddy(FLocation);
    top->addWidget(lookIn);
    top->addWidget(FLocation, 1);
    top->addWidget(up);

    FList = new QTreeWidget(this);
    FList->setObjectName(QStringLiteral("fileList"));
    FList->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Size"),
                            QStringLiteral("Date Modified")});
    FList->setRootIsDecorated(false);
    FList->setUniformRowHeights(true);
    FList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FList->setAllColumnsShowFocus(true);
    FList->header()->setStretchLastSection(false);
    FList->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    FList->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    FList->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);

    FName = new QLineEdit(this);
    FName->setObjectName(QStringLiteral("fileNameEdit"));
    FTypes = new QComboBox(this);
    FTypes->setObjectName(QStringLiteral("fileTypeCombo"));
    FTypes->addItems(nameFilters);
    FButtons = new QDialogButtonBox(QDialogButtonBox::Open | QDialogButtonBox::Cancel, this);
    FButtons->setOrientation(Qt::Vertical);
    auto *bottom = new QGridLayout;
    auto *nameLabel = new QLabel(QStringLiteral("File &name:"), this);
    nameLabel->setBuddy(FName);
    auto *typeLabel = new QLabel(QStringLiteral("Files of &type:"), this);
    typeLabel->setBuddy(FTypes);
    bottom->addWidget(nameLabel, 0, 0);
    bottom->addWidget(FName, 0, 1);
    bottom->addWidget(typeLabel, 1, 0);
    bottom->addWidget(FTypes, 1, 1);
    bottom->addWidget(FButtons, 0, 2, 2, 1);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(FList, 1);
    layout->addLayout(bottom);
    resize(760, 480);

    connect(up, &QToolButton::clicked, this, [this] {
        SetFolder(QDir::cleanPath(FFolder + QStringLiteral("/..")));
    });
    // Return in the location goes there; it must not reach the dialog's
    // default button, which would open what the list has chosen.
    FLocation->installEventFilter(this);
    connect(FList, &QTreeWidget::itemSelectionChanged, this, &TOpenDialog::SelectionChanged);
    connect(FList, &QTreeWidget::itemActivated, this, &TOpenDialog::Activated);
    connect(FName, &QLineEdit::textChanged, this, [this](const QString &text) {
        FButtons->button(QDialogButtonBox::Open)->setEnabled(!text.trimmed().isEmpty());
    });
    // Changing the type only refilters FEntries; the folder is not read again.
    connect(FTypes, &QComboBox::currentIndexChanged, this, &TOpenDialog::Fill);
    connect(FButtons->button(QDialogButtonBox::Open), &QPushButton::clicked, this,
            &TOpenDialog::OpenClicked);
    connect(FButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Open stays off until the name field holds more than blanks, which the textChanged handler
    // above keeps up.
    FButtons->button(QDialogButtonBox::Open)->setEnabled(false);
    FList->setFocus();
}

bool TOpenDialog::SetFolder(const QString &folder) { return Show(folder, false); }

bool TOpenDialog::SetQuietly(const QString &folder) { return Show(folder, true); }

// On a folder that cannot be read, FFolder and the list stay as they were and the location field
// is reset to the current folder; only a quiet call skips the warning.
bool TOpenDialog::Show(const QString &folder, bool quietly) {
    QString error;
    const std::optional<QList<TFolderEntry>> entries = ReadFolder(folder, error);
    if (!entries) {
        if (!quietly)
            QMessageBox::warning(this, windowTitle(),
                             QStringLiteral("\"%1\"\n%2").arg(DisplayName(folder), error));
        FLocation->setText(DisplayName(FFolder));
        return false;
    }
    FFolder = folder;
    FEntries = *entries;
    FLocation->setText(DisplayName(FFolder));
    // The old name is cleared, so Open is off again until something is chosen or typed in this
    // folder.
    FName->clear();
    Fill();
    return true;
}

void TOpenDialog::Fill() {
    const QList<QRegularExpression> patterns = FilterPatterns(FTypes->currentText());
    // Each name decoded once: a name that is not UTF-8 goes through the
    // converters every time it is shown.
    struct TShown {
        const TFolderEntry *entry;
        QString name, key;
    };
    QList<TShown> shown;
    for (const TFolderEntry &entry : FEntries) {
        // Hidden, as the desktop's dialogs keep them.
        if (entry.name.startsWith(QLatin1Char('.')))
            continue;
        const QString name = DisplayName(entry.name);
        // Folders are always listed, whatever the filter; with no patterns every file is.
        if (entry.folder || patterns.isEmpty() ||
            std::any_of(patterns.begin(), patterns.end(),
                        [&](const QRegularExpression &p) { return p.match(name).hasMatch(); }))
            shown.append({&entry, name, name.toCaseFolded()});
    }
    // Folders come first, then names in the locale's order of their case-folded form, so "b" and
    // "B" sort together.
    std::sort(shown.begin(), shown.end(), [](const TShown &a, const TShown &b) {
        if (a.entry->folder != b.entry->folder)
            return a.entry->folder;
        return QString::localeAwareCompare(a.key, b.key) < 0;
    });

    FList->clear();
    const QFileIconProvider icons;
    const QLocale locale;
    for (const auto &[entry, name, key] : shown) {
        auto *item = new QTreeWidgetItem(FList);
        item->setText(0, name);
        item->setIcon(0, icons.icon(entry->folder ? QAbstractFileIconProvider::Folder
                                                  : QAbstractFileIconProvider::File));
        if (!entry->folder) {
            item->setText(1, locale.formattedDataSize(entry->size));
            item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        }
        item->setText(2, locale.toString(entry->modified, QLocale::ShortFormat));
        // The row keeps the full stored path, so opening it never has to map the shown name back
        // to bytes.
        item->setData(0, cPathRole, PathOf(*entry));
        item->setData(0, cFolderRole, entry->folder);
    }
    // The first row becomes current without being selected, so the name field stays empty.
    if (FList->topLevelItemCount() > 0)
        FList->setCurrentItem(FList->topLevelItem(0), 0, QItemSelectionModel::NoUpdate);
}

void TOpenDialog::SelectionChanged() {
    QStringList names;
    // A folder's name is taken only when it is the sole selection; among several rows folders drop
    // out. Two files a.ogg and b.ogg give "a.ogg" "b.ogg".
    for (const QTreeWidgetItem *item : FList->selectedItems())
        if (!item->data(0, cFolderRole).toBool() || FList->selectedItems().size() == 1)
            names.append(item->text(0));
    if (names.size() > 1)
        FSelectionText = QLatin1Char('"') + names.join(QStringLiteral("\" \"")) + QLatin1Char('"');
    else
        FSelectionText = names.value(0);
    // FSelectionText is kept so Resolve can tell that the field still holds the list's own text.
    FName->setText(FSelectionText);
}

// A folder row is entered; a file row opens what the name field holds, which the selection has
// just set.
void TOpenDialog::Activated(QTreeWidgetItem *item) {
    if (item->data(0, cFolderRole).toBool())
        SetFolder(item->data(0, cPathRole).toString());
    else
        OpenClicked();
}

bool TOpenDialog::eventFilter(QObject *watched, QEvent *event) {
    if (watched == FLocation && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            LocationEntered();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TOpenDialog::LocationEntered() {
    const QString text = FLocation->text().trimmed();
    // The current folder's own shown name re-reads that folder instead of resolving the text
    // again.
    if (text == DisplayName(FFolder))
        SetFolder(FFolder);
    else if (!text.isEmpty())
        SetFolder(TypedPath(text));
}

void TOpenDialog::OpenClicked() {
    QList<TFolderEntry> entries;
    QStringList paths;
    if (Resolve(entries, paths))
        Choose(entries, paths);
}

bool TOpenDialog::Resolve(QList<TFolderEntry> &entries, QStringList &paths) const {
    const QString text = FName->text().trimmed();
    if (text.isEmpty())
        return false;
    // Unchanged list text: the stored paths of the selected rows are used, and each entry gets
    // only its folder flag, all Choose reads.
    if (text == FSelectionText) {
        // The selection in the list's order, its folder alone when only one
        // is chosen.
        for (int row = 0; row < FList->topLevelItemCount(); ++row) {
            const QTreeWidgetItem *item = FList->topLevelItem(row);
            if (!item->isSelected())
                continue;
            if (item->data(0, cFolderRole).toBool() && FList->selectedItems().size() > 1)
                continue;
            TFolderEntry entry;
            entry.folder = item->data(0, cFolderRole).toBool();
            entries.append(entry);
            paths.append(item->data(0, cPathRole).toString());
        }
        return !paths.isEmpty();
    }
    QStringList names;
    // Quoted names are split on '"': "a" "b" gives "", "a", " ", "b", "", and the blank parts are
    // dropped.
    if (text.startsWith(QLatin1Char('"'))) {
        for (const QString &part : text.split(QLatin1Char('"')))
            if (!part.trimmed().isEmpty())
                names.append(part);
    } else {
        names.append(text);
    }
    for (const QString &name : names) {
        const QString path = TypedPath(name);
        const std::optional<TFolderEntry> found = ReadEntry(path);
        // One name that names nothing shows a warning and opens none of the others.
        if (!found) {
            QMessageBox::warning(const_cast<TOpenDialog *>(this), windowTitle(),
                                 QStringLiteral("\"%1\"\n%2").arg(name, QStringLiteral("No such file")));
            return false;
        }
        entries.append(*found);
        paths.append(path);
    }
    return !paths.isEmpty();
}

void TOpenDialog::Choose(const QList<TFolderEntry> &entries, const QStringList &paths) {
    // A single folder is entered; among several paths folders are ignored, and with no file left
    // the dialog stays open.
    if (paths.size() == 1 && entries.constFirst().folder) {
        SetFolder(paths.constFirst());
        return;
    }
    QStringList files;
    for (qsizetype i = 0; i < paths.size(); ++i)
        if (!entries.at(i).folder)
            files.append(paths.at(i));
    if (files.isEmpty())
        return;
    FChosen = files;
    accept();
}

QString TOpenDialog::TypedPath(const QString &text) const {
    // A path starting with '/' is built from the root, any other from the current folder; the
    // empty path stands for the root until the end.
    QString path = text.startsWith(QLatin1Char('/')) ? QString() : FFolder;
    for (const QString &part : text.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            // '..' drops the last part: "/music" becomes "", the root; on an empty path
            // lastIndexOf gives -1 and left(-1) keeps it empty, so '..' never climbs above the
            // root.
            path = path.left(path.lastIndexOf(QLatin1Char('/')));
            continue;
        }
        // A part is the name it spells, else the one shown as it.
        QString name = PathFromBytes(QFile::encodeName(part));
        QString error;
        const QString folder = path.isEmpty() ? QStringLiteral("/") : path;
        // Only when the part taken as bytes names nothing is the folder read, and the last entry
        // whose shown name matches wins; with no match the typed part is kept.
        if (!ReadEntry(path + QLatin1Char('/') + name))
            if (const auto entries = ReadFolder(folder, error))
                for (const TFolderEntry &entry : *entries)
                    if (DisplayName(entry.name) == part)
                        name = entry.name;
        path += QLatin1Char('/') + name;
    }
    // With FFolder "/music", "../x" gives "/x", and ".." alone gives "/".
    return path.isEmpty() ? QStringLiteral("/") : path;
}

QString TOpenDialog::PathOf(const TFolderEntry &entry) const {
    // The root needs no extra '/', so its entries become "/name" and not "//name".
    return FFolder == QLatin1String("/") ? FFolder + entry.name
                                         : FFolder + QLatin1Char('/') + entry.name;
}

} // namespace platform
