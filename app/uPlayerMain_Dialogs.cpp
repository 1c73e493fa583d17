// The About and media-information dialogs, filled and shown by the window.
#include "uPlayerMain.h"

#include "uAboutBox.h"
#include "uMediaInfoView.h"
#include "uZOLTUtils.h"
#include "uZOLTVars.h"

#include <QPlainTextEdit>
#include <QPushButton>

void TFrmVireoMain::ShowAboutForm() {
    // The program makes the dialog at start-up; a window made on its own (the
    // tests') gets it here, once.
    if (!FrmAbout)
        FrmAbout = new TFrmAbout(this);
    FrmAbout->BtnOK->setText(GMessageOKBtn);
    FrmAbout->lbVersion->setText(QStringLiteral("Version : ") + FCurrVersion +
                                 QStringLiteral(" \u03B1(Alpha)"));
    // Resizes the label to its new text; the other labels below do the same.
    FrmAbout->lbVersion->adjustSize();
    FrmAbout->lbCoreInfo->setText(QStringLiteral("Core : GStreamer V") + QVNVersion() +
                                  QStringLiteral(" (") + QString::fromLatin1(cFrameworkURL) +
                                  QLatin1Char(')'));
    FrmAbout->lbCoreInfo->adjustSize();
    // The maker's site from the settings; a Korean user gets the Korean forum.
    const QString site = FNetHosts.homePage.isEmpty()
                             ? QString()
                             : QStringLiteral("http://") + FNetHosts.homePage;
    // The language only picks the forum link's path; the forum label text is the same for every
    // language.
    const bool korean = IsKoreanLangID(GetOSLangID());
    FrmAbout->HomeURL = site.isEmpty() ? QString() : site + QStringLiteral("/");
    FrmAbout->ForumURL = site.isEmpty() ? QString()
                                        : site + (korean ? QStringLiteral("/korea/")
                                                         : QStringLiteral("/forums/"));
    FrmAbout->lbHomeURL->setText(QStringLiteral("Home : ") + site);
    FrmAbout->lbForumURL->setText(QStringLiteral("Forum : ") + site + QStringLiteral("/forums"));
    FrmAbout->lbHomeURL->setVisible(!site.isEmpty());
    FrmAbout->lbForumURL->setVisible(!site.isEmpty());
    FrmAbout->lbHomeURL->adjustSize();
    FrmAbout->lbForumURL->adjustSize();
    FrmAbout->show();
    FrmAbout->raise();
}

void TFrmVireoMain::ShowMediaInfoForm() {
    // Nothing is shown without a report list or with fewer than two entries.
    if (!FMediaInfoStrs || FMediaInfoStrs->size() < 2)
        return;
    if (!FrmMediaInfoView)
        FrmMediaInfoView = new TFrmMediaInfoView(this);
    FrmMediaInfoView->BtnOK->setText(GMessageOKBtn);
    QString report;
    // Each entry ends with a newline, so the entries "A" and "B" give "A\nB\n".
    for (const QString &entry : *FMediaInfoStrs)
        report += entry + QLatin1Char('\n');
    FrmMediaInfoView->mmoMediaInfo->setPlainText(report);
    FrmMediaInfoView->show();
    FrmMediaInfoView->raise();
}
