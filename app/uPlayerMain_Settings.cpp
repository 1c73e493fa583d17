// The settings file: the installation's GUID, the window's place and size,
// the language choice and the subtitle font.
#include "uPlayerMain.h"

#include <QUuid>

namespace {

const QString cUserInfo = QStringLiteral("UserInfo");
const QString cSizeAndPosition = QStringLiteral("SizeAndPosition");
const QString cEnvSetting = QStringLiteral("EnvSetting");

} // namespace

void TFrmVireoMain::LoadEnvFile() {
    bool newGuid = false;
    if (FEnvIniFile)
        return;
    FEnvIniFile = std::make_unique<TIniFile>(EnvFilePath());
    TIniFile &ini = *FEnvIniFile;

    FUserGUIDStr = ini.ReadString(cUserInfo, QStringLiteral("UserGuid"), QString());
    // A file that exists but cannot be read is no first start: no GUID is
    // made for it, and it is not written over in this run.
    if (FUserGUIDStr.isEmpty() && !ini.LoadFailed()) {
        FUserGUIDStr = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
        newGuid = true;
    }

    // Each value takes effect at once: the window moves, then resizes. A value
    // the window already has is not set again, so a window without a saved
    // place is still placed by the window manager.
    const QPoint place(ini.ReadInteger(cSizeAndPosition, QStringLiteral("XPos"), x()),
                       ini.ReadInteger(cSizeAndPosition, QStringLiteral("YPos"), y()));
    if (place != pos())
        move(place);
    const QSize extent(ini.ReadInteger(cSizeAndPosition, QStringLiteral("Width"), width()),
                       ini.ReadInteger(cSizeAndPosition, QStringLiteral("Height"), height()));
    if (extent != size())
        resize(extent);

    FLanguageIndex = ini.ReadInteger(cEnvSetting, QStringLiteral("LanguageIndex"), 0);
    FSubFontName = ini.ReadString(cEnvSetting, QStringLiteral("SubFontName"), QStringLiteral("Gulim"));
    FSubFontSize = ini.ReadInteger(cEnvSetting, QStringLiteral("SubFontSize"), 15);

    if (newGuid)
        SaveEnvFile();
}

void TFrmVireoMain::SaveEnvFile() {
    if (!FEnvIniFile)
        return;
    TIniFile &ini = *FEnvIniFile;
    ini.WriteString(cUserInfo, QStringLiteral("UserGuid"), FUserGUIDStr);

    // In full screen the window's own place and size are kept, not the
    // screen's, in the same terms as a normal quit: the frame's top-left
    // corner, where the window opens again. Full screen that the player did
    // not enter itself has only the area inside the frame to give.
    QRect frame(pos(), size());
    if (isFullScreen())
        frame = FWindowedFrame.isValid() ? FWindowedFrame : normalGeometry();
    ini.WriteInteger(cSizeAndPosition, QStringLiteral("XPos"), frame.x());
    ini.WriteInteger(cSizeAndPosition, QStringLiteral("YPos"), frame.y());
    ini.WriteInteger(cSizeAndPosition, QStringLiteral("Width"), frame.width());
    ini.WriteInteger(cSizeAndPosition, QStringLiteral("Height"), frame.height());

    ini.WriteInteger(cEnvSetting, QStringLiteral("LanguageIndex"), FLanguageIndex);
    ini.WriteString(cEnvSetting, QStringLiteral("SubFontName"), FSubFontName);
    ini.WriteInteger(cEnvSetting, QStringLiteral("SubFontSize"), FSubFontSize);

    ini.UpdateFile();
}
