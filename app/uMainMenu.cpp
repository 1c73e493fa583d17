// The menu tree's items in the form's order, with their built-in texts.
#include "uMainMenu.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>

// Reads the table once, top to bottom. Every Sub row must come before any row that names it as
// parent, because a row's parent is read from this at the moment its child is made. Rows are
// appended to their parent in table order, so the table order is the menu order.
void TMainMenuItems::CreateMenuTree(QWidget *owner) {
    // The root is parented to owner, and every sub-menu and item below hangs from the root.
    // Deleting owner therefore frees the whole tree.
    DefaultMenuItems = new QMenu(owner);
    DefaultMenuItems->setObjectName(QStringLiteral("DefaultMenuItems"));

    // Sub makes a QMenu and stores it through `menu`. Item and Sep make a QAction and store it
    // through `action`; Sep only adds the separator flag.
    enum Kind { Sub, Item, Sep };
    // Bit flags, combined with |. For example, miVideoRotateDefault carries Checkable | Checked,
    // which is 3.
    enum : unsigned { Checkable = 1, Checked = 2 };
    using MenuMember = QMenu *TMainMenuItems::*;
    using ActionMember = QAction *TMainMenuItems::*;
    // One row per sub-menu, item or separator. For example, the miVideoRotate90 row gives its
    // action data 1 and groupIndex 10. It also makes the action checkable but not checked, and
    // puts it in group 10 with the other seven rotation items.
    const struct {
        Kind kind;
        MenuMember menu;    // the sub-menu made (Sub)
        ActionMember action; // the item made (Item, Sep)
        MenuMember parent;  // null: top level of DefaultMenuItems
        const char *name;
        const char *text;
        // Stored as the action's data. For example, the nine colour-balance items carry 0 to 8.
        int tag;
        // Radio group number, where 0 means none. All rows with the same number share one
        // QActionGroup.
        int group;
        unsigned flags;
    } tree[] = {
        {Sub, &TMainMenuItems::misOpenPlay, nullptr, nullptr, "misOpenPlay", "파일 및 재생", 0, 0, 0},
        {Sub, &TMainMenuItems::misMediaOpen, nullptr, &TMainMenuItems::misOpenPlay, "misMediaOpen", "열기", 0, 0, 0},
        {Item, nullptr, &TMainMenuItems::miFileOpen, &TMainMenuItems::misMediaOpen, "miFileOpen", "파일 열기", 0, 0, 0},
        {Item, nullptr, &TMainMenuItems::miMediaPlay, &TMainMenuItems::misOpenPlay, "miMediaPlay", "재생", 0, 0, 0},
        {Item, nullptr, &TMainMenuItems::miMediaPause, &TMainMenuItems::misOpenPlay, "miMediaPause", "일시정지", 0, 0, Checkable},
        {Item, nullptr, &TMainMenuItems::miMediaStop, &TMainMenuItems::misOpenPlay, "miMediaStop", "멈춤", 0, 0, 0},
        {Sep, nullptr, &TMainMenuItems::miLineTemp1, &TMainMenuItems::misOpenPlay, "miLineTemp1", "-", 0, 0, 0},
        {Item, nullptr, &TMainMenuItems::miMediaSeek5Back, &TMainMenuItems::misOpenPlay, "miMediaSeek5Back", "영상 5초 뒤로", 0, 0, 0},
        {Item, nullptr, &TMainMenuItems::miMediaSeek30Back, &TMainMenuItems::misOpenPlay, "miMediaSeek30Back", "영상 30초 뒤로", 1, 0, 0},
        {Item, nullptr, &TMainMenuItems::miMediaSeek5Front, &TMainMenuItems::misOpenPlay, "miMediaSeek5Front", "영상 5초 앞으로", 2, 0, 0},
        {Item, nullptr, &TMainMenuItems::miMediaSeek30Front, &TMainMenuItems::misOpenPlay, "miMediaSeek30Front", "영상 30초 앞으로", 3, 0, 0},
        {Sep, nullptr, &TMainMenuItems::miLineTemp5, &TMainMenuItems::misOpenPlay, "miLineTemp5", "-", 0, 0, 0},
        {Item, nullptr, &TMainMenuItems::miFastMediaPlay, &TMainMenuItems::misOpenPlay, "miFastMediaPlay", "빠르게 재생", 0, 0, 0},
        {Item, nullptr, &TMainMenuItems::miSlowMediaPlay, &TMainMenuItems::misOpenPlay, "miSlowMediaPlay", "느리게 재생", 1, 0, 0},
        {Item, nullptr, &TMainMenuItems::miMediaSpeedInit, &TMainMenuItems::misOpenPlay, "miMediaSpeedInit", "재생 속도 초기화", 2, 0, 0},
        {Sep, nullptr, &TMainMenuItems::miLineTemp4, &TMainMenuItems::misOpenPlay, "miLineTemp4", "-", 0, 0, 0},
        {Item, nullptr, &TMainMenuItems::miMediaInfoShow, &TMainMenuItems::misOpenPlay, "miMediaInfoShow", "영상 정보", 0, 0, 0},
        {Sub, &TMainMenuItems::misVideoFunc, nullptr, nullptr, "misVideoFunc", "영상 기능", 0, 0, 0},
        {Item, nullptr, &TMainMenuItems::miFullScreen, &TMainMenuItems::misVideoFunc, "miFullScreen", "전체 화면", 0, 0, 0},
        {Item, nullptr, &TMainMenuItems::miAspectration, &TMainMenuItems::misVideoFunc, "miAspectration", "꽉찬 화면", 0, 0, 0},
        {Sub, &TMainMenuItems::misVideoCapture, nullptr, &TMainMenuItems::misVideoFunc, "misVideoCapture", "캡쳐", 0, 0, 0},
        {Item, nullptr, &TMainMenuItems::miSnapShot, &TMainMenuItems::misVideoCapture, "miSnapShot", "화면 캡쳐", 0, 0, 0},
        {Sub, &TMainMenuItems::misVideoColor, nullptr, &TMainMenuItems::misVideoFunc, "misVideoColor", "색 밸런스", 0, 0, 0},
        {Item, nullptr, &TMainMenuItems::miColorBalanceInit, &TMainMenuItems::misVideoColor, "miColorBalanceInit", "전체 초기화", 0, 0, 0},
        {Item, nullptr, &TMainMenuItems::miContrastUp, &TMainMenuItems::misVideoColor, "miContrastUp", "Constrast 증가", 1, 0, 0},
        {Item, nullptr, &TMainMenuItems::miConstrastDown, &TMainMenuItems::misVideoColor, "miConstrastDown", "Constrast 감소", 2, 0, 0},
        {Item, nullptr, &TMainMenuItems::miBrightnessUp, &TMainMenuItems::misVideoColor, "miBrightnessUp", "밝기 증가", 3, 0, 0},
        {Item, nullptr, &TMainMenuItems::miBrightnessDown, &TMainMenuItems::misVideoColor, "miBrightnessDown", "밝기 감소", 4, 0, 0},
        {Item, nullptr, &TMainMenuItems::miHUEUp, &TMainMenuItems::misVideoColor, "miHUEUp", "HUE 증가", 5, 0, 0},
        {Item, nullptr, &TMainMenuItems::miHUEDown, &TMainMenuItems::misVideoColor, "miHUEDown", "HUE 감소", 6, 0, 0},
        {Item, nullptr, &TMainMenuItems::miSaturationUp, &TMainMenuItems::misVideoColor, "miSaturationUp", "Saturation 증가", 7, 0, 0},
        {Item, nullptr, &TMainMenuItems::miSaturationDown, &TMainMenuItems::misVideoColor, "miSaturationDown", "Saturation 감소", 8, 0, 0},
        {Sub, &TMainMenuItems::misVideoRotate, nullptr, &TMainMenuItems::misVideoFunc, "misVideoRotate", "영상회전", 0, 0, 0},
        {Item, nullptr, &TMainMenuItems::miVideoRotateDefault, &TMainMenuItems::misVideoRotate, "miVideoRotateDefault", "기본화면", 0, 10, Checkable | Checked},
        {Item, nullptr, &TMainMenuItems::miVideoRotate90, &TMainMenuItems::misVideoRotate, "miVideoRotate90", "90도 회전", 1, 10, Checkable},
        {Item, nullptr, &TMainMenuItems::miVideoRotate180, &TMainMenuItems::misVideoRotate, "miVideoRotate180", "180도 회전", 2, 10, Checkable},
        {Item, nullptr, &TMainMenuItems::miVideoRotate270, &TMainMenuItems::misVideoRotate, "miVideoRotate270", "270도 회전", 3, 10, Checkable},
        {Item, nullptr, &TMainMenuItems::miVideoRotateLR, &TMainMenuItems::misVideoRotate, "miVideoRotateLR", "좌우 반전", 4, 10, Checkable},
        {Item, nullptr, &TMainMenuItems::miVideoRotateUD, &TMainMenuItems::misVideoRotate, "miVideoRotateUD", "상하반전", 5, 10, Checkable},
        {Item, nullptr, &TMainMenuItems::miVideoRotateUD90, &TMainMenuItems::misVideoRotate, "miVideoRotateUD90", "상하반전 90도", 6, 10, Checkable},
        {Item, nullptr, &TMainMenuItems::miVideoRotateUD270, &TMainMenuItems::misVideoRotate, "miVideoRotateUD270", "상하반전 270도", 7, 10, Checkable},
        {Sub, &TMainMenuItems::misAudioFunc, nullptr, nullptr, "misAudioFunc", "음성 기능", 0, 0, 0},
        {Sub, &TMainMenuItems::misAudioSelect, nullptr, &TMainMenuItems::misAudioFunc, "misAudioSelect", "음성 선택", 0, 0, 0},
        {Item, nullptr, &TMainMenuItems::miAudioVolumeUp, &TMainMenuItems::misAudioFunc, "miAudioVolumeUp", "볼륨 증가", 0, 0, 0},
        {Item, nullptr, &TMainMenuItems::miAudioVolumeDown, &TMainMenuItems::misAudioFunc, "miAudioVolumeDown", "볼륨 감소", 1, 0, 0},
        {Item, nullptr, &TMainMenuItems::miAudioMute, &TMainMenuItems::misAudioFunc, "miAudioMute", "소리 끔", 0, 0, 0},
        {Sub, &TMainMenuItems::misSubFunc, nullptr, nullptr, "misSubFunc", "자막 기능", 0, 0, 0},
        {Sub, &TMainMenuItems::misSubSelect, nullptr, &TMainMenuItems::misSubFunc, "misSubSelect", "자막 선택", 0, 0, 0},
        {Item, nullptr, &TMainMenuItems::miSubShow, &TMainMenuItems::misSubFunc, "miSubShow", "자막 켜기", 0, 0, Checked},
        {Sub, &TMainMenuItems::misSubSync, nullptr, &TMainMenuItems::misSubFunc, "misSubSync", "자막 싱크", 0, 0, 0},
        {Item, nullptr, &TMainMenuItems::miSubSyncInit, &TMainMenuItems::misSubSync, "miSubSyncInit", "자막 싱크 초기화", 0, 0, 0},
        {Item, nullptr, &TMainMenuItems::miSubAfterSync05, &TMainMenuItems::misSubSync, "miSubAfterSync05", "자막 0.5초 앞으로", 1, 0, 0},
        {Item, nullptr, &TMainMenuItems::miSubBeforeSync05, &TMainMenuItems::misSubSync, "miSubBeforeSync05", "자막 0.5초 뒤로", 2, 0, 0},
        {Item, nullptr, &TMainMenuItems::miSubAfterSync5, &TMainMenuItems::misSubSync, "miSubAfterSync5", "자막 5초 앞으로", 3, 0, 0},
        {Item, nullptr, &TMainMenuItems::miSubBeforeSync5, &TMainMenuItems::misSubSync, "miSubBeforeSync5", "자막 5초 뒤로", 4, 0, 0},
        {Sep, nullptr, &TMainMenuItems::miLineTemp2_Mac, nullptr, "miLineTemp2_Mac", "-", 0, 0, 0},
        {Item, nullptr, &TMainMenuItems::miAbout, nullptr, "miAbout", "About", 0, 0, 0},
        {Sub, &TMainMenuItems::misUILanguage, nullptr, nullptr, "misUILanguage", "언어 설정", 0, 0, 0},
        {Item, nullptr, &TMainMenuItems::miLangAutoSelect, &TMainMenuItems::misUILanguage, "miLangAutoSelect", "자동 선택", 0, 40, Checkable | Checked},
        {Sep, nullptr, &TMainMenuItems::miLineTemp3, nullptr, "miLineTemp3", "-", 0, 0, 0},
        {Item, nullptr, &TMainMenuItems::miAppClose, nullptr, "miAppClose", "종료", 0, 0, 0},
    };

    // The separators and sub-menus also pass through the common steps below, so each gets its
    // name, data, groupIndex and check state.
    for (const auto &entry : tree) {
        // A null parent member places the entry at the top level of the root.
        QMenu *parentMenu = entry.parent ? this->*entry.parent : DefaultMenuItems;
        const QString name = QLatin1String(entry.name);
        // The texts are UTF-8 literals with non-ASCII letters, so they are read with fromUtf8. The
        // names are plain ASCII.
        const QString text = QString::fromUtf8(entry.text);
        QAction *action;
        // A sub-menu is represented in its parent by its menuAction. That action, not the QMenu,
        // receives the object name, data and group settings below, so a sub-menu's name is set on
        // both.
        if (entry.kind == Sub) {
            auto *menu = new QMenu(text, parentMenu);
            menu->setObjectName(name);
            this->*entry.menu = menu;
            action = menu->menuAction();
            parentMenu->addMenu(menu);
        } else {
            action = new QAction(text, parentMenu);
            // Separators are ordinary actions with the separator flag set, so each still has its
            // own member to reach it by.
            action->setSeparator(entry.kind == Sep);
            this->*entry.action = action;
            parentMenu->addAction(action);
        }
        action->setObjectName(name);
        action->setData(entry.tag);
        // Ungrouped entries get 0 here, the same number MenuGroup never finds a group for.
        action->setProperty("groupIndex", entry.group);
        // A check mark needs a checkable item; the auto-checking ones toggle
        // themselves, the others are set by their command.
        action->setCheckable(entry.flags & (Checkable | Checked));
        // miSubShow has Checked alone. The line above still makes it checkable, so it starts
        // checked.
        action->setChecked(entry.flags & Checked);
        // The first row with a given group number creates the group. Later rows with that number
        // find it again through MenuGroup.
        if (entry.group) {
            QActionGroup *group = MenuGroup(entry.group);
            if (!group) {
                // The group is parented to owner, not to any menu, so removing or deleting its
                // items does not delete it.
                group = new QActionGroup(owner);
                group->setObjectName(QStringLiteral("MenuGroup%1").arg(entry.group));
                group->setProperty("groupIndex", entry.group);
                // Exclusive means checking one member unchecks the rest. In the rotation group 10,
                // miVideoRotateDefault starts as the checked one.
                group->setExclusive(true);
                // Groups are kept in creation order. MenuGroup scans this list.
                FMenuGroups.append(group);
            }
            group->addAction(action);
        }
    }
}

// A linear scan that compares each group's groupIndex property and returns the first match. It
// returns null for a number no row used, including 0, since no group is created for 0.
QActionGroup *TMainMenuItems::MenuGroup(int group) const {
    for (QActionGroup *g : FMenuGroups)
        if (g->property("groupIndex").toInt() == group)
            return g;
    return nullptr;
}

// Removes the actions from index `first` to the end. A null menu does nothing, a `first` past the
// end does nothing, and a negative `first` acts as 0. Example: with five actions and first 3,
// index 4 is removed, then index 3.
void RemoveMenuItem(QMenu *parent, int first) {
    if (!parent)
        return;
    // A copy is taken before any removal, so the indices stay fixed while actions leave the menu.
    const QList<QAction *> items = parent->actions();
    // The loop counts down from the last action and stops at `first` or at 0, whichever is larger.
    for (qsizetype i = items.size() - 1; i >= first && i >= 0; --i) {
        QAction *item = items.at(i);
        parent->removeAction(item);
        item->setVisible(false);
        // Sub-menus are owned by the parent menu, plain items by their menu.
        if (QMenu *sub = item->menu())
            delete sub;
        else
            delete item;
    }
}
