// The main window's menu tree as the form designs it: every sub-menu and item
// under its design name, and the radio groups of the tree.
#pragma once

#include <QList>

class QAction;
class QActionGroup;
class QMenu;
class QWidget;

// The window derives from this, so that the items answer to their design
// names on the window. Each item's object name is its language-file key; the
// integer tag of a command family is the action's data.
struct TMainMenuItems {
    // The tree's root: its items become the menu bar at start-up.
    QMenu *DefaultMenuItems = nullptr;
    QMenu *misOpenPlay = nullptr;
    QMenu *misMediaOpen = nullptr;
    QAction *miFileOpen = nullptr;
    QAction *miMediaPlay = nullptr;
    QAction *miMediaPause = nullptr;
    QAction *miMediaStop = nullptr;
    QAction *miLineTemp1 = nullptr;
    QAction *miMediaSeek5Back = nullptr;
    QAction *miMediaSeek30Back = nullptr;
    QAction *miMediaSeek5Front = nullptr;
    QAction *miMediaSeek30Front = nullptr;
    QAction *miLineTemp5 = nullptr;
    QAction *miFastMediaPlay = nullptr;
    QAction *miSlowMediaPlay = nullptr;
    QAction *miMediaSpeedInit = nullptr;
    QAction *miLineTemp4 = nullptr;
    QAction *miMediaInfoShow = nullptr;
    QMenu *misVideoFunc = nullptr;
    QAction *miFullScreen = nullptr;
    QAction *miAspectration = nullptr;
    QMenu *misVideoCapture = nullptr;
    QAction *miSnapShot = nullptr;
    QMenu *misVideoColor = nullptr;
    QAction *miColorBalanceInit = nullptr;
    QAction *miContrastUp = nullptr;
    QAction *miConstrastDown = nullptr;
    QAction *miBrightnessUp = nullptr;
    QAction *miBrightnessDown = nullptr;
    QAction *miHUEUp = nullptr;
    QAction *miHUEDown = nullptr;
    QAction *miSaturationUp = nullptr;
    QAction *miSaturationDown = nullptr;
    QMenu *misVideoRotate = nullptr;
    QAction *miVideoRotateDefault = nullptr;
    QAction *miVideoRotate90 = nullptr;
    QAction *miVideoRotate180 = nullptr;
    QAction *miVideoRotate270 = nullptr;
    QAction *miVideoRotateLR = nullptr;
    QAction *miVideoRotateUD = nullptr;
    QAction *miVideoRotateUD90 = nullptr;
    QAction *miVideoRotateUD270 = nullptr;
    QMenu *misAudioFunc = nullptr;
    QMenu *misAudioSelect = nullptr;
    QAction *miAudioVolumeUp = nullptr;
    QAction *miAudioVolumeDown = nullptr;
    QAction *miAudioMute = nullptr;
    QMenu *misSubFunc = nullptr;
    QMenu *misSubSelect = nullptr;
    QAction *miSubShow = nullptr;
    QMenu *misSubSync = nullptr;
    QAction *miSubSyncInit = nullptr;
    QAction *miSubAfterSync05 = nullptr;
    QAction *miSubBeforeSync05 = nullptr;
    QAction *miSubAfterSync5 = nullptr;
    QAction *miSubBeforeSync5 = nullptr;
    QAction *miLineTemp2_Mac = nullptr;
    QAction *miAbout = nullptr;
    QMenu *misUILanguage = nullptr;
    QAction *miLangAutoSelect = nullptr;
    QAction *miLineTemp3 = nullptr;
    QAction *miAppClose = nullptr;
    // Radio groups of the menu tree, by group number (10 rotation, 40 language).
    QActionGroup *MenuGroup(int group) const;

protected:
    // Builds the tree; `owner` owns the root menu and the radio groups.
    void CreateMenuTree(QWidget *owner);

private:
    QList<QActionGroup *> FMenuGroups;
};

// Removes the children of a menu from `first` on, last first.
void RemoveMenuItem(QMenu *parent, int first);
