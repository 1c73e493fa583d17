#include "FileDialog.h"

#include "FileNames.h"
#include "OpenDialog.h"

#include <QDir>
#include <QFile>
#include <QSettings>

namespace platform {
namespace {

// Where the toolkit's file dialog keeps its last folder, as a URL.
const QString cLastFolderKey = QStringLiteral("FileDialog/lastVisited");

} // namespace

QStringList DialogFilters(const QString &filter) {
    const QStringList fields = filter.split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < fields.size(); i += 2) {
        QStringList patterns;
        for (const QString &field : fields.at(i + 1).split(QLatin1Char(';'))) {
            const QString pattern = field.trimmed();
            if (pattern.isEmpty())
                continue;
            // Qt takes "*.*" literally: it would hide files without a dot.
            patterns << (pattern == QLatin1String("*.*") ? QStringLiteral("*") : pattern);
        }
        if (patterns.isEmpty())
            continue;
        const QString description = fields.at(i).trimmed();
        const QString joined = patterns.join(QLatin1Char(' '));
        filters << (description.isEmpty() ? joined
                                          : description + QStringLiteral(" (") + joined +
                                                QLatin1Char(')'));
    }
    return filters;
}

QStringList OpenFilesDialog(QWidget *parent, const QString &filter) {
    TOpenDialog dialog(parent, DialogFilters(filter));
    dialog.setWindowModality(Qt::ApplicationModal);
    // The last folder, as the toolkit's dialog keeps it for every program,
    // else the current one, else home.
    QSettings memory(QSettings::UserScope, QStringLiteral("QtProject"));
    const QByteArray last = memory.value(cLastFolderKey).toString().toLatin1();
    const bool remembered =
        last.startsWith("file://") &&
        dialog.SetQuietly(PathFromBytes(QByteArray::fromPercentEncoding(last.mid(7))));
    if (!remembered && !dialog.SetQuietly(CurrentFolder()))
        dialog.SetQuietly(PathFromBytes(QFile::encodeName(QDir::homePath())));
    const bool chosen = dialog.exec() == QDialog::Accepted;
    memory.setValue(cLastFolderKey,
                    QString::fromLatin1("file://" + PathToBytes(dialog.Folder()).toPercentEncoding("/")));
    return chosen ? dialog.SelectedFiles() : QStringList();
}

} // namespace platform
