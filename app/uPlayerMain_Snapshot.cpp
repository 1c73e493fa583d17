// The snapshot command: the picture on screen when the command is chosen,
// saved as a JPEG file where the user says.
#include "uPlayerMain.h"

#include "uQVNHeader.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace qh = uQVNHeader;

QString SnapshotFileName(const QString &mediaPath, int64_t position) {
    const int64_t ms = position > 0 ? position / 1'000'000 : 0;
    // Colons are kept out: other systems' file names do not take them.
    return QStringLiteral("%1_%2-%3-%4.%5.jpg")
        .arg(QFileInfo(mediaPath).completeBaseName())
        .arg(ms / 3'600'000, 2, 10, QLatin1Char('0'))
        .arg(ms / 60'000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

void TFrmVireoMain::miSnapShotClick() {
    PQVNHandle h = ReadyQVNHandle();
    if (!h || !FIsMediaPlay)
        return;
    // The picture is taken before the dialog asks where it goes: the playback
    // goes on while the user names the file.
    QTemporaryDir held;
    if (!held.isValid())
        return;
    const QString taken = held.filePath(QStringLiteral("snapshot.jpg"));
    int64_t position = -1;
    qh::QVNCall(qh::qvn_query_position, h, &position);
    const QByteArray takenUtf8 = taken.toUtf8();
    // A picture the engine could not take brings no dialog and leaves no trace.
    if (!qh::QVNCall(qh::qvn_capture_video, h, takenUtf8.constData(), "jpeg") ||
        !QFileInfo::exists(taken))
        return;

    QString path;
    {
        QFileDialog dialog(nullptr);
        dialog.setObjectName(QStringLiteral("SnapShotDialog"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilter(QStringLiteral("JPEG File(*.jpg)"));
        dialog.setDefaultSuffix(QStringLiteral("jpg"));
        QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        if (folder.isEmpty() || !QFileInfo(folder).isDir())
            folder = QDir::homePath();
        dialog.setDirectory(folder);
        dialog.selectFile(SnapshotFileName(FCurrMediaName, position));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return;
        path = dialog.selectedFiles().constFirst();
    }
    // The dialog has had the user confirm a name already taken; that file is
    // replaced whole or not at all.
    QFile picture(taken);
    if (!picture.open(QIODevice::ReadOnly))
        return;
    QSaveFile target(path);
    if (target.open(QIODevice::WriteOnly) && target.write(picture.readAll()) == picture.size())
        target.commit();
}
