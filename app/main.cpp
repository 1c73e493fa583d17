// The program's main block.
#include "Application.h"
#include "ApplicationDelegate.h"
#include "InstanceChannel.h"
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

    // Files named on the command line are the system's open-file requests.
    QStringList files;
    for (const QString &argument : QCoreApplication::arguments().mid(1))
        files.append(QFileInfo(argument).absoluteFilePath());

    // A second launch hands its files to the running instance and ends.
    const QString instancePath = platform::InstanceServerPath();
    if (platform::HandOverToRunningInstance(instancePath, files))
        return 0;

    LoadStyle(app);

    FrmVireoMain = new TFrmVireoMain();
    // Owned by the main window: they go with it.
    FrmAbout = new TFrmAbout(FrmVireoMain);
    FrmMediaInfoView = new TFrmMediaInfoView(FrmVireoMain);

    platform::TApplicationDelegate *delegate = platform::InstallApplicationDelegate(
        [](const QString &path) {
            if (FrmVireoMain)
                FrmVireoMain->SelectOpenFile(path);
        },
        // The main window's tear-down: settings written, engine shut down,
        // display-sleep assertion released.
        [] { delete FrmVireoMain; });
    delegate->WatchMainWindow(FrmVireoMain);
    delegate->InstallSignalHandlers();
    delegate->ListenForInstances(instancePath);

    FrmVireoMain->show();
    delegate->DeliverOpenFiles(files);

    const int result = app.exec();
    delegate->WillTerminate();
    delete delegate;
    return result;
}
