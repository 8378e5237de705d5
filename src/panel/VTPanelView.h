#pragma once
// What the panel window controller shows, as a view the GUI implements.
//
// Every call arrives on the main thread. The controller groups the calls of one operation into one
// queued turn of the event loop, so they appear together. Texts are outside text: show them as
// plain text.

#include "base/VTExport.h"
#include "base/VTImageData.h"
#include "channels/VTPopUpMenuSnapshot.h"

#include <QString>

class VANTLE_EXPORT VTPanelView {
public:
    virtual ~VTPanelView() = default;

    // The play button shows "pause" while playing, "play" otherwise.
    virtual void setPlaying(bool playing) = 0;
    // The like button shows "rate_red" when liked, "rate" when not; the menu-bar icon is "mixed"
    // while liked.
    virtual void setRated(bool rated) = 0;
    virtual void setRateButtonEnabled(bool enabled) = 0;
    virtual void setBanButtonEnabled(bool enabled) = 0;

    // A new song's texts, at once; its cover when it has loaded.
    virtual void setPlayingInfo(const QString& title, const QString& artist, const QString& album) = 0;
    virtual void setAlbumImage(const VTImageData& cover) = 0;
    virtual void setCoverHidden(bool hidden) = 0;

    // The account's picture and name; the name field is hidden without an account.
    virtual void setAccount(const VTImageData& userIcon, const QString& username, bool usernameHidden) = 0;

    // The spinning indicator shown while the first songs load.
    virtual void setLoadingIndicatorVisible(bool visible) = 0;
    // The message line (the network error); hidden when `hidden`.
    virtual void setIndicateString(const QString& text, bool hidden) = 0;

    // The channel menus and buttons changed: re-render them from the snapshot.
    virtual void setChannelMenus(const VTPopUpMenuSnapshot& menus) = 0;
    virtual void setSpecialMode(bool special) = 0;

    // Opens or closes the panel below the menu-bar icon and sets the icon's highlight.
    virtual void setPanelOpen(bool open) = 0;

    // Requests for the rest of the desktop application.
    virtual void showPreferencesAtIndex(int index) = 0; // 0 general, 1 account
    virtual void showRecordBrowser() = 0;
    virtual void showAlbumWindow() = 0; // brings the application to the front
    virtual void quitApplication() = 0;
};
