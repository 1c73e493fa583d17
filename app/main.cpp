// The program's main block.
#include "Application.h"
#include "uAboutBox.h"
#include "uMediaInfoView.h"
#include "uPlayerMain.h"

#include <QFile>
#include <QFileInfo>

namespace {

// The dark style; without it the default style stays.
void LoadStyle(QApplication &app) {
    try {
        QFile style(QStringLiteral(":/QORStyle"));
        if (style.open(QIODevice::ReadOnly))
            app.setStyleSheet(QString::fromUtf8(style.readAll()));
    } catch (...) {
    }
}

} // namespace

int main(int argc, char **argv) {
    platform::TVireoApplication app(argc, argv);
    LoadStyle(app);

    FrmVireoMain = new TFrmVireoMain();
    FrmAbout = new TFrmAbout();
    FrmMediaInfoView = new TFrmMediaInfoView();
    FrmVireoMain->show();

    // Files named on the command line are the system's requests to open a
    // file: one request each, after start-up, so the last one stays playing.
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    for (const QString &argument : arguments) {
        const QString path = QFileInfo(argument).absoluteFilePath();
        QMetaObject::invokeMethod(
            FrmVireoMain, [path] { FrmVireoMain->SelectOpenFile(path); }, Qt::QueuedConnection);
    }

    const int result = app.exec();

    // The main window goes first: its tear-down shuts the engine down.
    delete FrmVireoMain;
    delete FrmAbout;
    delete FrmMediaInfoView;
    return result;
}
