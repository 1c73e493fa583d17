// The dialog for choosing files to open.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace platform {

// Qt's name filters for a filter in the form "Desc|*.a;*.b|Desc2|*.*|":
// pairs of a description and ';'-separated patterns, a trailing '|' allowed.
// Each pair becomes "Desc (*.a *.b)"; "*.*" becomes "*" so files without an
// extension are shown too. A description without patterns is left out.
QStringList DialogFilters(const QString &filter);

// Runs a modal open dialog over `parent` in which several existing files can
// be chosen, with `filter` (as for DialogFilters) and its first entry
// selected, in the folder it showed last. Returns the absolute paths in the
// dialog's order, bytes kept (FileNames.h), empty when cancelled.
// User-interface thread.
QStringList OpenFilesDialog(QWidget *parent, const QString &filter);

} // namespace platform
