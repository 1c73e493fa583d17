// The play list: files from the open dialog, a drop or the system's open
// request, and the previous and next buttons that walk it.
#include "uPlayerMain.h"

#include "FileDialog.h"
#include "FileNames.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include <utility>

namespace {

const char *const cOpenDialogFilter =
    "Media Files|*.wmv;*.mp4;*.mkv;*.avi;*.mov;*.m2t;*.ts;*.flv;*.mp3;*.wav;*.wma;*.ogg;*.spx|"
    "Video Files|*.wmv;*.mp4;*.mkv;*.avi;*.mov;*.ogg;*.ogv;*.m2t;*.ts;*.flv|"
    "Audio Files|*.mp3;*.wav;*.wma;*.ogg;*.spx|All Files|*.*|";

// The extension with its dot, taken from the file name part only; empty when
// the name has no dot.
QString ExtractFileExt(const QString &path) {
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot);
}

} // namespace

void TFrmVireoMain::SetPlayFileList(const QStringList &files) {
    FPlayFileList->clear();
    FCurrPlayListIndex = 0;
    for (const QString &path : files)
        if (FMediaExtList->contains(ExtractFileExt(path), Qt::CaseInsensitive))
            FPlayFileList->append(path);
}

void TFrmVireoMain::StartEntry(const QString &path) {
    if (FDestroying)
        return;
    // The engine's entry points are bound only once it is ready; until then
    // the last start asked for waits.
    if (!ReadyQVNHandle()) {
        FPendingStart = path;
        return;
    }
    FPendingStart.clear();
    QVNMediaPlay(path);
    if (!FIsMediaPlay || FCurrMediaName != path) {
        QVNGetMediaInfo(path);
        return;
    }
    FMediaInfoStrs->clear();
    FMediaInfoRequest = 0; // a report still being made is for an earlier file
    FMediaInfoDeferred = path;
}

void TFrmVireoMain::QVNRunPendingStart() {
    if (FPendingStart.isEmpty() || !ReadyQVNHandle())
        return;
    const QString path = std::exchange(FPendingStart, QString());
    StartEntry(path);
}

void TFrmVireoMain::BtnFileOpenClick() {
    struct EnableIdleTimer {
        QTimer *timer;
        ~EnableIdleTimer() { timer->start(); }
    } enableIdleTimer{tmMouseOver};
    const QStringList files = platform::OpenFilesDialog(this, QString::fromLatin1(cOpenDialogFilter));
    if (files.isEmpty())
        return;
    FCurrMediaInputType = imFile;
    SetPlayFileList(files);
    if (!FPlayFileList->isEmpty())
        StartEntry(FPlayFileList->at(0));
}

void TFrmVireoMain::dragEnterEvent(QDragEnterEvent *event) {
    event->setDropAction(Qt::LinkAction);
    event->accept();
}

void TFrmVireoMain::dragMoveEvent(QDragMoveEvent *event) {
    event->setDropAction(Qt::LinkAction);
    event->accept();
}

void TFrmVireoMain::dropEvent(QDropEvent *event) {
    // A drag that began inside the player changes nothing.
    if (event->source())
        return;
    QStringList files;
    for (const QUrl &url : event->mimeData()->urls())
        // The name's bytes as the URI carries them: decoding them as UTF-8
        // would lose those of a name that is not.
        if (url.isLocalFile())
            files.append(platform::PathFromBytes(
                QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1())));
    event->setDropAction(Qt::LinkAction);
    event->accept();
    OnCtrlDragDrop(files);
}

void TFrmVireoMain::OnCtrlDragDrop(const QStringList &files) {
    try {
        FCurrMediaInputType = imFile;
        SetPlayFileList(files);
        if (!FPlayFileList->isEmpty())
            StartEntry(FPlayFileList->at(0));
    } catch (...) {
    }
}

void TFrmVireoMain::SelectOpenFile(const QString &path) { SelectOpenFiles({path}); }

void TFrmVireoMain::SelectOpenFiles(const QStringList &paths) {
    if (FDestroying || paths.isEmpty())
        return;
    FCurrMediaInputType = imFile;
    FCurrPlayListIndex = 0;
    *FPlayFileList = paths;
    StartEntry(paths.first());
}

void TFrmVireoMain::BtnPrevPlayClick() {
    if (FCurrPlayListIndex < 1)
        return;
    if (FIsMediaPlay)
        QVNMediaStop();
    --FCurrPlayListIndex;
    StartEntry(FPlayFileList->at(FCurrPlayListIndex));
}

void TFrmVireoMain::BtnNextPlayClick() {
    if (FCurrPlayListIndex >= FPlayFileList->size() - 1)
        return;
    if (FIsMediaPlay)
        QVNMediaStop();
    ++FCurrPlayListIndex;
    StartEntry(FPlayFileList->at(FCurrPlayListIndex));
}
