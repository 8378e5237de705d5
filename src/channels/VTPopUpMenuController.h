#pragma once
// The channel menus of the panel and its three channel buttons, as plain data.
//
// Holds the catalogue of public and suggested channels (VTChannelCatalogue), the account's
// promoted and recent channels (VTAuthHelper), the two account-only channels, the special playing
// mode and the share menu; keeps the current channel (its identifier, its item and the setting
// "channel"). It never starts playback: a chosen channel goes to the delegate (the panel window
// controller), which asks the playback controller and, when that accepts, calls
// updateChannelMenuWithSender to make the choice current.
//
// Menus (tags are channel identifiers unless noted):
//   mainMenu         0 private channel, -3 liked-songs channel (both selectable only with an
//                    account), 1 holds publicMenu, 1000000 holds moreChannelMenu (not channels)
//   moreChannelMenu  -12 holds suggestMenu, -14 marks the promoted channels (shown while there are
//                    none), -13 marks the recent channels (shown while there are none; recent
//                    channels follow it, chosen channels found in no menu are filed below it)
//   exitSpecialMenu  0 back to the channel, 1 name line, 2 artist line, 3 type line, -2 album page
//   shareMenu        share targets 1 to 9
// Buttons: mainButton (tag 1) shows the title of the current channel's holder item, subButton
// (tag 0) the channel's name; longMainButton (tag 2) replaces both for channels 0 and below and in
// special playing mode (while it is shown it covers the other two).
//
// Threads: every operation may be called from any thread; the state is guarded by one lock that is
// never held while the delegate runs or `changed` is emitted. Live items handed out (senders,
// currentChannelMenuItem) must only be read by their tag and title from other threads; the GUI
// renders from snapshot(), re-taken on every `changed`.

#include "base/VTChannelIDs.h"
#include "base/VTExport.h"
#include "channels/VTChannelButton.h"
#include "channels/VTMenu.h"
#include "channels/VTPopUpMenuControllerDelegate.h"
#include "channels/VTPopUpMenuSnapshot.h"

#include <QObject>
#include <QString>
#include <QVariantList>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

class VANTLE_EXPORT VTPopUpMenuController : public QObject {
    Q_OBJECT
public:
    // Channel identifiers and fixed tags.
    static constexpr int kPrivateChannelTag = VTChannelIDs::kPrivate;
    static constexpr int kLikedChannelTag = VTChannelIDs::kLiked;
    static constexpr int kDefaultChannelTag = VTChannelIDs::kDefault; // also the holder of publicMenu
    static constexpr int kSoundtrackChannelTag = VTChannelIDs::kSoundtrack;
    static constexpr int kMoreChannelHolderTag = 1000000;
    static constexpr int kFirstMoreChannelTag = 1000001;
    static constexpr int kSuggestHolderTag = -12;
    static constexpr int kRecentMarkerTag = -13;
    static constexpr int kPromotedMarkerTag = -14;
    static constexpr int kShareButtonTag = -1;
    // exitSpecialMenu.
    static constexpr int kExitSpecialBackTag = 0;
    static constexpr int kExitSpecialNameTag = 1;
    static constexpr int kExitSpecialArtistTag = 2;
    static constexpr int kExitSpecialTypeTag = 3;
    static constexpr int kExitSpecialAlbumPageTag = -2;
    // Buttons.
    static constexpr int kMainButtonTag = 1;
    static constexpr int kSubButtonTag = 0;
    static constexpr int kLongMainButtonTag = 2;
    // The more-channels menu keeps at most this many items before a filed channel drops the last one.
    static constexpr int kMoreChannelMenuLimit = 20;

    // Reads the setting "channel" as the current channel.
    explicit VTPopUpMenuController(QObject* parent = nullptr);
    ~VTPopUpMenuController() override;

    VTPopUpMenuControllerDelegate* delegate() const { return delegate_.load(); }
    void setDelegate(VTPopUpMenuControllerDelegate* delegate) { delegate_.store(delegate); }

    // The target of the exit-special and share items (the panel window controller).
    void setMenuActionTarget(QObject* target);

    // Loads the catalogue (refreshing it when due, blocking up to 3 s) and rebuilds the menus.
    void updateChannelList();
    // The same without blocking the caller: the catalogue loads on the service queue and the menus
    // are rebuilt on the main thread. A later reload of either kind supersedes one under way.
    void updateChannelListInBackground();
    // Rebuilds from two group lists (an absent list leaves its menu as it is) and the account lists.
    void updateMenuItemsWithPublicList(const std::optional<QVariantList>& publicList,
                                       const std::optional<QVariantList>& suggestList);
    // One menu from a list of groups; an item whose tag is the current channel becomes current.
    VTMenuPtr buildMenuWithChannelListArray(const QVariantList& list, const QString& identifier = {});

    // The action of every channel item: hands it to the delegate.
    void changeChannelAction(const VTMenuItemPtr& sender);
    // Makes a channel item current (after the playback controller accepted it).
    void updateChannelMenuWithSender(const VTMenuItemPtr& sender);
    // Selects a channel by identifier: played through the delegate, or only marked.
    void invokeChannelWith(int cid, const QString& title, bool play);
    void setPrivateChannelEnabled(bool enabled);

    void enterSpecialPlayingModeWithTitle(const QString& title, const QString& artist,
                                          const QString& typeString);
    void exitSepecialPlayingMode();
    void unlockChannelMenuButton();

    // The menu a button with this tag opens, or null for none. The GUI shows it at the top-right
    // corner of the button.
    VTMenuPtr popUpMenu(int senderTag) const;

    VTMenuPtr mainMenu() const;
    VTMenuPtr moreChannelMenu() const;
    VTMenuPtr exitSpecialMenu() const;
    VTMenuPtr shareMenu() const;
    VTMenuPtr publicMenu() const;
    void setPublicMenu(const VTMenuPtr& menu);
    VTMenuPtr suggestMenu() const;
    void setSuggestMenu(const VTMenuPtr& menu);
    VTMenuItemPtr currentChannelMenuItem() const;
    void setCurrentChannelMenuItem(const VTMenuItemPtr& item);
    int currentChannelID() const;
    void setCurrentChannelID(int cid);
    bool specialMode() const;
    void setSpecialMode(bool special);

    VTChannelButton mainButton() const;
    VTChannelButton subButton() const;
    VTChannelButton longMainButton() const;

    // The live item with this id in any of the menus, or the current item; null when none.
    VTMenuItemPtr itemWithId(quint64 itemId) const;
    VTPopUpMenuSnapshot snapshot() const;

    // The clock of the catalogue's three-day rule, in seconds since 2001-01-01 (tests fix it).
    void setClock(std::function<double()> clock);

Q_SIGNALS:
    // Menus or buttons changed; emitted on the thread that changed them.
    void changed();

private:
    void applyCatalogue(const QVariantMap& catalogue, quint64 generation);
    VTMenuItemPtr channelItem(const QVariantMap& record);
    void noteCurrentCandidate(const VTMenuItemPtr& item);
    static void setStateUpwards(const VTMenuItemPtr& item, VTMenuItemState itemState,
                                VTMenuItemState aboveState);

    mutable std::recursive_mutex mutex_;
    std::atomic<VTPopUpMenuControllerDelegate*> delegate_{nullptr};
    std::function<double()> clock_;
    // Counts catalogue loads; only the latest one's result is applied.
    quint64 catalogueGeneration_ = 0;

    VTMenuPtr mainMenu_;
    VTMenuPtr moreChannelMenu_;
    VTMenuPtr exitSpecialMenu_;
    VTMenuPtr shareMenu_;
    VTMenuPtr publicMenu_;
    VTMenuPtr suggestMenu_;
    VTMenuItemPtr currentChannelMenuItem_;
    int currentChannelID_ = kDefaultChannelTag;
    bool specialMode_ = false;
    VTChannelButton mainButton_;
    VTChannelButton subButton_;
    VTChannelButton longMainButton_;
};
