#pragma once
// The panel without a display: one line on standard output for every song that starts (title,
// artist, album), for every network error shown and for its going away ("Error cleared"), and
// for the problems others print through printError; everything else is kept silently.

#include "base/VTExport.h"
#include "panel/VTPanelView.h"

class VANTLE_EXPORT VTHeadlessPanelView : public VTPanelView {
public:
    void setPlaying(bool) override {}
    void setRated(bool) override {}
    void setRateButtonEnabled(bool) override {}
    void setBanButtonEnabled(bool) override {}
    void setPlayingInfo(const QString& title, const QString& artist, const QString& album) override;
    void setAlbumImage(const VTImageData&) override {}
    void setCoverHidden(bool) override {}
    void setAccount(const VTImageData&, const QString&, bool) override {}
    void setLoadingIndicatorVisible(bool) override {}
    void setIndicateString(const QString& text, bool hidden) override;
    void setChannelMenus(const VTPopUpMenuSnapshot&) override {}
    void setSpecialMode(bool) override {}
    void setPanelOpen(bool) override {}
    void showPreferencesAtIndex(int) override {}
    void showRecordBrowser() override {}
    void showAlbumWindow() override {}
    void quitApplication() override;

    // The line written for a song: "Playing: <title> - <artist> <<album>>", control characters
    // turned into spaces so one song stays one line.
    static QString songLine(const QString& title, const QString& artist, const QString& album);
    // Writes "Error: <text>" as one line: how a problem shows without a display.
    static void printError(const QString& text);

private:
    bool errorShown_ = false;
};
