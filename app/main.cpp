// The program's main block.
#include "Application.h"
#include "uAboutBox.h"
#include "uMediaInfoView.h"
#include "uPlayerMain.h"

#include <QFile>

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

    const int result = app.exec();

    // The main window goes first: its tear-down shuts the engine down.
    delete FrmVireoMain;
    delete FrmAbout;
    delete FrmMediaInfoView;
    return result;
}
