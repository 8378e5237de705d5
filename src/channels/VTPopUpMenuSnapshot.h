#pragma once
// A consistent, deep copy of the channel menus and buttons, for rendering on another thread.
//
// Every menu is an independent clone (a menu held as submenu also appears inside its holder's
// clone); item ids match the live items, so a chosen entry is found again with
// VTPopUpMenuController::itemWithId.

#include "base/VTExport.h"
#include "channels/VTChannelButton.h"
#include "channels/VTMenu.h"

struct VANTLE_EXPORT VTPopUpMenuSnapshot {
    VTMenuPtr mainMenu;
    VTMenuPtr moreChannelMenu;
    VTMenuPtr publicMenu;  // null before the first catalogue load
    VTMenuPtr suggestMenu; // null before the first catalogue load
    VTMenuPtr exitSpecialMenu;
    VTMenuPtr shareMenu;
    VTChannelButton mainButton;
    VTChannelButton subButton;
    VTChannelButton longMainButton;
    bool specialMode = false;
    int currentChannelID = 0;
    quint64 currentChannelMenuItemId = 0; // 0 when there is no current item
};
