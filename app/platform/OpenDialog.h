// The dialog for choosing files to open. It reads the folder itself, so that
// it lists every name the folder holds, also those that are not UTF-8
// (which Qt's own file dialog leaves out), shows each as well as it can be
// decoded, and hands back the names' bytes (FileNames.h).
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include "FolderEntries.h"

class QComboBox;
class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;
class QDialogButtonBox;

namespace platform {

class TOpenDialog : public QDialog {
    Q_OBJECT

public:
    // `nameFilters` as DialogFilters makes them, the first in force.
    TOpenDialog(QWidget *parent, const QStringList &nameFilters);

    // Shows `folder` (bytes kept); false, showing what it showed, when it
    // cannot be read.
    bool SetFolder(const QString &folder);
    // The same, saying nothing when the folder cannot be read.
    bool SetQuietly(const QString &folder);
    QString Folder() const { return FFolder; }
    // The chosen files, absolute, bytes kept, in the list's order; empty
    // until the dialog is accepted.
    QStringList SelectedFiles() const { return FChosen; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool Show(const QString &folder, bool quietly);
    void Fill();
    void SelectionChanged();
    void Activated(QTreeWidgetItem *item);
    void LocationEntered();
    void OpenClicked();
    // The entries the name field names: the selection when it shows that,
    // else each name typed (quoted when there are several), by its shown
    // text or as a path.
    bool Resolve(QList<TFolderEntry> &entries, QStringList &paths) const;
    // Opens the folder `path` or, when every one of `paths` is a file,
    // accepts them.
    void Choose(const QList<TFolderEntry> &entries, const QStringList &paths);
    QString PathOf(const TFolderEntry &entry) const;
    // What the user typed, relative to the folder shown or absolute, as the
    // file system names it: each part as it spells it when that exists,
    // else as the name shown as it.
    QString TypedPath(const QString &text) const;

    QString FFolder;
    QList<TFolderEntry> FEntries;
    QStringList FChosen;
    // The name field's text as the selection last set it.
    QString FSelectionText;
    QLineEdit *FLocation;
    QTreeWidget *FList;
    QLineEdit *FName;
    QComboBox *FTypes;
    QDialogButtonBox *FButtons;
};

} // namespace platform
