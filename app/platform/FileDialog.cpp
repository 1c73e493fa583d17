#include "FileDialog.h"

#include <QFileDialog>

namespace platform {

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
    QFileDialog dialog(parent);
    // Qt's own dialog behaves the same on every desktop; a portal or desktop
    // dialog runs outside the process.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setWindowModality(Qt::ApplicationModal);
    const QStringList filters = DialogFilters(filter);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        dialog.selectNameFilter(filters.constFirst());
    }
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

} // namespace platform
