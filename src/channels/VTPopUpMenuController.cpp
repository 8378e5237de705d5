/*
 * Builds and maintains the panel's pop-up menus, the state of its three channel buttons and the
 * mark on the current channel. A catalogue is loaded without the lock; applyCatalogue then drops
 * it if a newer reload was asked for, or passes its lists on to rebuild the public, suggested and
 * account entries. A chosen channel goes through changeChannelAction to the delegate, while
 * updateChannelMenuWithSender is the step that moves the mark, retitles the buttons and stores the
 * setting. The shared state is guarded by mutex_, and snapshot() hands out clones whose item ids
 * itemWithId() maps back to the live items.
 */
#include "channels/VTPopUpMenuController.h"

#include "account/VTAuthHelper.h"
#include "base/VTLocalized.h"
#include "base/VTService.h"
#include "base/VTSettingKeys.h"
#include "base/VTSettings.h"
#include "channels/VTChannelCatalogue.h"
#include "service/VTJson.h"

#include <QCoreApplication>
#include <QPointer>

#include <limits>

namespace {

// The tag of a channel record's "id" (an integer or numeric text); nullopt when it names no channel.
std::optional<int> channelIdentifierOf(const QVariant& value) {
    std::optional<qint64> id = VTJson::integerOf(value);
    // Text is tried only when integerOf gives nothing: " 12 " is trimmed and becomes 12, while
    // "12a" fails the parse and leaves id empty.
    if (!id && value.typeId() == QMetaType::QString) {
        bool ok = false;
        const qint64 parsed = value.toString().trimmed().toLongLong(&ok);
        if (ok)
            id = parsed;
    }
    // Checked while still 64 bits wide: 2147483648 is refused here, where the cast below would
    // turn it into a different channel's number.
    if (!id || *id < std::numeric_limits<int>::min() || *id > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(*id);
}

// The item has no target yet; setMenuActionTarget supplies it later.
VTMenuItemPtr shareItem(const char* key, int tag, bool hidden) {
    VTMenuItemPtr item = VTMenuItem::create(VTLocalized::text(key), tag, VTMenuAction::Share);
    item->setHidden(hidden);
    return item;
}
} // namespace

// The fixed entries made here must stay in their menus: other methods look them up by tag and use
// the result without a null check.
VTPopUpMenuController::VTPopUpMenuController(QObject* parent)
    : QObject(parent), clock_(&VTChannelCatalogue::secondsSinceReferenceDate) {
    // The menus the interface supplies. The account-only channels start unselectable; the account
    // state enables them (setPrivateChannelEnabled).
    mainMenu_ = VTMenu::create(QStringLiteral("main"));
    mainMenu_->addItem(VTMenuItem::create(VTLocalized::text("CHANNEL_MENU_PRIVATE"), kPrivateChannelTag));
    mainMenu_->addItem(VTMenuItem::create(VTLocalized::text("CHANNEL_MENU_LIKED"), kLikedChannelTag));
    mainMenu_->addItem(VTMenuItem::separator());
    // This entry has the same tag as the default channel inside the public menu. The two do not
    // clash, because itemWithTag looks at a menu's direct items only.
    mainMenu_->addItem(VTMenuItem::create(VTLocalized::text("CHANNEL_MENU_PUBLIC"), kDefaultChannelTag));
    mainMenu_->addItem(VTMenuItem::create(VTLocalized::text("CHANNEL_MENU_MORE"), kMoreChannelHolderTag));

    moreChannelMenu_ = VTMenu::create(QStringLiteral("more"));
    moreChannelMenu_->addItem(
        VTMenuItem::create(VTLocalized::text("CHANNEL_MENU_SUGGESTED"), kSuggestHolderTag));
    moreChannelMenu_->addItem(VTMenuItem::separator());
    // The two marker entries are lines shown while their account list is empty. They are hidden,
    // not removed, when channels arrive, since their positions tell where to insert.
    moreChannelMenu_->addItem(
        VTMenuItem::create(VTLocalized::text("CHANNEL_MENU_NO_PROMOTED"), kPromotedMarkerTag));
    moreChannelMenu_->addItem(VTMenuItem::separator());
    moreChannelMenu_->addItem(
        VTMenuItem::create(VTLocalized::text("CHANNEL_MENU_NO_RECENT"), kRecentMarkerTag));

    exitSpecialMenu_ = VTMenu::create(QStringLiteral("exitSpecial"));
    // The empty titles are filled in by enterSpecialPlayingModeWithTitle each time special mode
    // starts.
    exitSpecialMenu_->addItem(VTMenuItem::create(QString(), kExitSpecialBackTag, VTMenuAction::Special));
    exitSpecialMenu_->addItem(VTMenuItem::separator());
    exitSpecialMenu_->addItem(VTMenuItem::create(QString(), kExitSpecialNameTag));
    exitSpecialMenu_->addItem(VTMenuItem::create(QString(), kExitSpecialArtistTag));
    exitSpecialMenu_->addItem(VTMenuItem::create(QString(), kExitSpecialTypeTag));
    exitSpecialMenu_->addItem(VTMenuItem::separator());
    exitSpecialMenu_->addItem(VTMenuItem::create(VTLocalized::text("CHANNEL_MENU_OPEN_ALBUM"),
                                                 kExitSpecialAlbumPageTag, VTMenuAction::Special));

    // The desktop has no system sharing services here, so their three targets stay hidden.
    shareMenu_ = VTMenu::create(QStringLiteral("share"));
    shareMenu_->addItem(shareItem("SHARE_MENU_DOUBAN", 1, false));
    shareMenu_->addItem(shareItem("SHARE_MENU_FANFOU", 2, false));
    shareMenu_->addItem(shareItem("SHARE_MENU_SINA_WEIBO", 3, false));
    shareMenu_->addItem(shareItem("SHARE_MENU_TWITTER", 4, false));
    shareMenu_->addItem(shareItem("SHARE_MENU_FACEBOOK", 5, false));
    shareMenu_->addItem(shareItem("SHARE_MENU_SERVICE_TWITTER", 6, true));
    shareMenu_->addItem(shareItem("SHARE_MENU_SERVICE_FACEBOOK", 7, true));
    shareMenu_->addItem(shareItem("SHARE_MENU_SERVICE_SINA_WEIBO", 8, true));
    shareMenu_->addItem(VTMenuItem::separator());
    shareMenu_->addItem(shareItem("SHARE_MENU_COPY_LINK", 9, false));

    // Disabled until the first songs arrive or loading fails (unlockChannelMenuButton).
    mainButton_.tag = kMainButtonTag;
    subButton_.tag = kSubButtonTag;
    longMainButton_.tag = kLongMainButtonTag;
    longMainButton_.hidden = true;

    // Without a stored or registered value the default channel 1 applies, never channel 0.
    const VTSettings& settings = VTSettings::shared();
    // Validity is tested first because the integer alone could not tell a missing setting from a
    // stored channel 0.
    currentChannelID_ = settings.value(VTSettingKeys::kChannel).isValid()
                            ? static_cast<int>(settings.integerForKey(VTSettingKeys::kChannel))
                            : kDefaultChannelTag;
    // Only these two channels already have an item at this point. For a channel from the catalogue
    // or the account lists the pointer stays null until a rebuild meets its tag in
    // noteCurrentCandidate.
    if (currentChannelID_ == kPrivateChannelTag || currentChannelID_ == kLikedChannelTag)
        currentChannelMenuItem_ = mainMenu_->itemWithTag(currentChannelID_);
}

VTPopUpMenuController::~VTPopUpMenuController() = default;

void VTPopUpMenuController::setMenuActionTarget(QObject* target) {
    {
        std::lock_guard lock(mutex_);
        // Items without an action are plain text lines or separators and get no target. Channel
        // items are not touched here, as their target is this controller.
        for (const VTMenuPtr& menu : {exitSpecialMenu_, shareMenu_})
            for (const VTMenuItemPtr& item : menu->items())
                if (item->action() != VTMenuAction::None)
                    item->setTarget(target);
    }
    // Emitted after the locked block, so a directly connected slot does not run under the lock
    // taken here.
    Q_EMIT changed();
}

void VTPopUpMenuController::setClock(std::function<double()> clock) {
    std::lock_guard lock(mutex_);
    // An empty function brings back the default clock, so clock_ is always callable and the
    // reloads can call their copy without a test.
    clock_ =
        clock ? std::move(clock) : std::function<double()>(&VTChannelCatalogue::secondsSinceReferenceDate);
}

// Loads on the calling thread and returns after the menus are rebuilt or the result is dropped.
void VTPopUpMenuController::updateChannelList() {
    std::function<double()> clock;
    quint64 generation = 0;
    {
        std::lock_guard lock(mutex_);
        clock = clock_;
        // Numbered before the load starts, so a reload asked for meanwhile makes this one stale.
        // If reload 5 finishes after reload 6 was requested, applyCatalogue compares 5 with 6 and
        // drops it.
        generation = ++catalogueGeneration_;
    }
    // Loaded without the lock: a refresh may block for seconds.
    applyCatalogue(VTChannelCatalogue::load(clock()), generation);
}

void VTPopUpMenuController::updateChannelListInBackground() {
    // Without an application there is no main thread to hand the result to.
    if (!QCoreApplication::instance()) {
        updateChannelList();
        return;
    }
    std::function<double()> clock;
    quint64 generation = 0;
    {
        std::lock_guard lock(mutex_);
        clock = clock_;
        generation = ++catalogueGeneration_;
    }
    // The guard is read on the main thread only, where this object lives.
    QPointer<VTPopUpMenuController> guard(this);
    // The work on the service queue uses captured copies and no member, so this object may be
    // destroyed while the load is still running. The result then meets a null guard and is let go.
    VTService::performOnServiceQueue([guard, clock = std::move(clock), generation] {
        QVariantMap catalogue = VTChannelCatalogue::load(clock());
        VTService::performOnMainQueue([guard, catalogue = std::move(catalogue), generation] {
            if (guard)
                guard->applyCatalogue(catalogue, generation);
        });
    });
}

void VTPopUpMenuController::applyCatalogue(const QVariantMap& catalogue, quint64 generation) {
    {
        std::lock_guard lock(mutex_);
        // A reload asked for later brings the newer account lists; this older result is dropped.
        if (generation != catalogueGeneration_)
            return;
    }
    // Either list may be nullopt, which leaves that menu as it was; the account entries are
    // rebuilt in any case.
    updateMenuItemsWithPublicList(VTChannelCatalogue::publicListOf(catalogue),
                                  VTChannelCatalogue::suggestListOf(catalogue));
}

VTMenuItemPtr VTPopUpMenuController::channelItem(const QVariantMap& record) {
    const std::optional<int> tag = channelIdentifierOf(record.value(QStringLiteral("id")));
    // A record without a usable id would become an item of tag 0, the private channel.
    if (!tag)
        return nullptr;
    VTMenuItemPtr item = VTMenuItem::create(VTJson::textOf(record.value(QStringLiteral("name"))), *tag,
                                            VTMenuAction::ChangeChannel, this);
    // One level in, so that channels stand below their group title or marker line.
    item->setIndentationLevel(1);
    return item;
}

// Call with mutex_ held. It changes the pointer only, not the item's state, and when several items
// carry the current tag the last one noted wins.
void VTPopUpMenuController::noteCurrentCandidate(const VTMenuItemPtr& item) {
    if (item->tag() == currentChannelID_)
        currentChannelMenuItem_ = item;
}

VTMenuPtr VTPopUpMenuController::buildMenuWithChannelListArray(const QVariantList& list,
                                                               const QString& identifier) {
    // updateMenuItemsWithPublicList already holds this lock when it calls here, so mutex_ has to
    // be a recursive mutex; a plain one would deadlock.
    std::lock_guard lock(mutex_);
    VTMenuPtr menu = VTMenu::create(identifier);
    for (const QVariant& groupValue : list) {
        const QVariantMap group = groupValue.toMap();
        const QVariant cate = group.value(QStringLiteral("cate"));
        // A group without a "cate" value is skipped together with its channels.
        if (!cate.isValid() || cate.typeId() == QMetaType::Nullptr)
            continue;
        // Tested against the menu rather than the loop position, so a skipped first group leaves
        // no separator at the top.
        if (menu->numberOfItems() > 0)
            menu->addItem(VTMenuItem::separator());
        // The group title gets the default tag 0 and no action, so it cannot be chosen. Lookups in
        // this menu must therefore not ask for tag 0, which could find a title.
        menu->addItem(VTMenuItem::create(VTJson::textOf(cate)));
        for (const QVariant& recordValue : group.value(QStringLiteral("channels")).toList()) {
            if (recordValue.typeId() != QMetaType::QVariantMap)
                continue;
            if (VTMenuItemPtr item = channelItem(recordValue.toMap())) {
                menu->addItem(item);
                noteCurrentCandidate(item);
            }
        }
    }
    return menu;
}

// Rebuilds the entries in a fixed order: remember the marked item, replace the public and
// suggested menus, clear old account channels, insert the new ones, then put the mark back if a
// rebuild moved it.
void VTPopUpMenuController::updateMenuItemsWithPublicList(const std::optional<QVariantList>& publicList,
                                                          const std::optional<QVariantList>& suggestList) {
    // Both account lists are fetched before locking, so the account helper is not called from
    // inside this method's lock.
    const QVariantList promoted = VTAuthHelper::sharedHelper().promotion_chls();
    const QVariantList recent = VTAuthHelper::sharedHelper().recent_chls();
    {
        std::lock_guard lock(mutex_);
        // The marked item of the more-channels menu survives the rebuild and stays current, so the
        // menu never shows two marks; the account lists do not add its channel a second time.
        const VTMenuItemPtr survivor =
            currentChannelMenuItem_ && currentChannelMenuItem_->state() == VTMenuItemState::On &&
                    currentChannelMenuItem_->menu() == moreChannelMenu_ && currentChannelMenuItem_->tag() > 0
                ? currentChannelMenuItem_
                : nullptr;
        auto accountItems = [&](const QVariantList& records) {
            QList<VTMenuItemPtr> items;
            // Tags of 0 and below are the menu's own entries: the rebuild would never remove an
            // account channel that took one.
            for (const QVariant& record : records)
                if (VTMenuItemPtr item = channelItem(record.toMap()); item && item->tag() > 0)
                    if (!survivor || item->tag() != survivor->tag())
                        items.append(item);
            return items;
        };

        // nullopt keeps the present menu, while an empty list replaces it with an empty one.
        if (publicList) {
            publicMenu_ = buildMenuWithChannelListArray(*publicList, QStringLiteral("public"));
            mainMenu_->itemWithTag(kDefaultChannelTag)->setSubmenu(publicMenu_);
            // The new items start in state Off, so the current channel is marked again. Channels
            // with tags of 0 and below are in the main menu, which is not rebuilt.
            if (currentChannelMenuItem_ && currentChannelMenuItem_->tag() > 0)
                currentChannelMenuItem_->setState(VTMenuItemState::On);
        }
        if (suggestList) {
            suggestMenu_ = buildMenuWithChannelListArray(*suggestList, QStringLiteral("suggest"));
            moreChannelMenu_->itemWithTag(kSuggestHolderTag)->setSubmenu(suggestMenu_);
            // Until a suggested list has come, the "more" entry has neither submenu nor action and
            // so cannot be selected.
            mainMenu_->itemWithTag(kMoreChannelHolderTag)->setSubmenu(moreChannelMenu_);
        }

        // Channels added earlier go, except the one marked current.
        for (qsizetype i = moreChannelMenu_->numberOfItems() - 1; i >= 0; --i) {
            // The walk goes from the end so that a removal does not shift the indexes still to be
            // visited. Separators and the menu's own entries, with tags of 0 and below, stay.
            const VTMenuItemPtr item = moreChannelMenu_->itemAt(i);
            if (!item->isSeparator() && item->tag() > 0 && item->state() != VTMenuItemState::On)
                moreChannelMenu_->removeItemAt(i);
        }

        const VTMenuItemPtr promotedMarker = moreChannelMenu_->itemWithTag(kPromotedMarkerTag);
        const QList<VTMenuItemPtr> promotedItems = accountItems(promoted);
        if (!promotedItems.isEmpty()) {
            // Each goes to the marker's first position, so the list stands above it in reverse.
            const qsizetype position = moreChannelMenu_->indexOfItem(promotedMarker);
            promotedMarker->setHidden(true);
            // With the marker at index 2, inserting A and then B gives B at 2, A at 3 and the
            // marker at 4.
            for (const VTMenuItemPtr& item : promotedItems) {
                moreChannelMenu_->insertItem(item, position);
                noteCurrentCandidate(item);
            }
        } else {
            promotedMarker->setHidden(false);
        }

        const VTMenuItemPtr recentMarker = moreChannelMenu_->itemWithTag(kRecentMarkerTag);
        // The two account lists are not compared with each other, so a channel in both gets an
        // item in each.
        const QList<VTMenuItemPtr> recentItems = accountItems(recent);
        if (!recentItems.isEmpty()) {
            // Unlike the promoted channels these are appended at the end of the menu, and so keep
            // the order of their list.
            for (const VTMenuItemPtr& item : recentItems) {
                moreChannelMenu_->addItem(item);
                noteCurrentCandidate(item);
            }
            recentMarker->setHidden(true);
        } else {
            recentMarker->setHidden(false);
        }

        // Building the public or suggested menu may have moved the pointer to a new item with the
        // same tag. That item is switched off and the survivor marked again, together with the
        // items above it.
        if (survivor && currentChannelMenuItem_ != survivor) {
            if (currentChannelMenuItem_)
                currentChannelMenuItem_->setState(VTMenuItemState::Off);
            currentChannelMenuItem_ = survivor;
            setStateUpwards(survivor, VTMenuItemState::On, VTMenuItemState::Mixed);
        }
    }
    Q_EMIT changed();
}

void VTPopUpMenuController::changeChannelAction(const VTMenuItemPtr& sender) {
    if (!sender)
        return;
    // Only asks the delegate; neither the mark nor the stored channel changes here. Without a
    // delegate the choice has no effect.
    if (VTPopUpMenuControllerDelegate* d = delegate())
        d->channelChangeActionWithSender(sender);
}

// Call with mutex_ held and a non-null item. For a channel in the public menu, On and Mixed mark
// the channel itself On and the main menu entry that opens its list Mixed; Off and Off clear the
// same chain.
void VTPopUpMenuController::setStateUpwards(const VTMenuItemPtr& item, VTMenuItemState itemState,
                                            VTMenuItemState aboveState) {
    item->setState(itemState);
    for (VTMenuItemPtr above = item->parentItem(); above; above = above->parentItem())
        above->setState(aboveState);
}

// Makes the sender's channel the current one. It is filed by tag in one of three places: the main
// menu for 0 and below, the public menu if it lists the tag, and otherwise the more-channels menu.
void VTPopUpMenuController::updateChannelMenuWithSender(const VTMenuItemPtr& sender) {
    if (!sender)
        return;
    int tag = 0;
    {
        std::lock_guard lock(mutex_);
        tag = sender->tag();
        // The old chain is cleared before the new one is set. Both may share a holding item, and
        // clearing afterwards would wipe its fresh Mixed state.
        if (currentChannelMenuItem_)
            setStateUpwards(currentChannelMenuItem_, VTMenuItemState::Off, VTMenuItemState::Off);

        VTMenuItemPtr current;
        // Looked up by tag because the sender may come from another menu or from none. Tags of 0
        // and below are left out, as group titles carry tag 0.
        const VTMenuItemPtr publicItem = tag > 0 && publicMenu_ ? publicMenu_->itemWithTag(tag) : nullptr;
        if (tag <= 0) {
            // Such a channel has no list to name, so the long button shows its title alone and the
            // sender itself is marked.
            longMainButton_.title = sender->title();
            longMainButton_.hidden = false;
            current = sender;
        } else if (publicItem) {
            // With the long button hidden, the main button names the list and the sub button the
            // channel in it.
            mainButton_.title = mainMenu_->itemWithTag(kDefaultChannelTag)->title();
            subButton_.title = publicItem->title();
            longMainButton_.hidden = true;
            current = publicItem;
        } else {
            mainButton_.title = mainMenu_->itemWithTag(kMoreChannelHolderTag)->title();
            subButton_.title = sender->title();
            current = moreChannelMenu_->itemWithTag(tag);
            // A copy is filed because adding the sender itself would take it out of the menu that
            // holds it, such as the suggested one.
            if (!current) {
                // Filed below the recent marker; an over-long menu first drops its last more-channel.
                current = sender->copy();
                const VTMenuItemPtr last = moreChannelMenu_->lastItem();
                // The size is tested before the insert and at most one item goes per call, so
                // while the last item can be dropped, this path lets the menu grow to one above
                // the limit. The tag test keeps the markers and separators from being dropped.
                if (moreChannelMenu_->numberOfItems() > kMoreChannelMenuLimit && last &&
                    last->tag() >= kFirstMoreChannelTag)
                    moreChannelMenu_->removeItem(last);
                const VTMenuItemPtr marker = moreChannelMenu_->itemWithTag(kRecentMarkerTag);
                marker->setHidden(true);
                current->setIndentationLevel(1);
                // Directly after the marker, so the newest channel comes first: with the marker at
                // index 4 it goes to 5 and earlier ones move down.
                moreChannelMenu_->insertItem(current, moreChannelMenu_->indexOfItem(marker) + 1);
            }
            longMainButton_.hidden = true;
        }
        // Also overwrites the state that a copied item took over from the sender.
        setStateUpwards(current, VTMenuItemState::On, VTMenuItemState::Mixed);
        currentChannelID_ = tag;
        currentChannelMenuItem_ = current;
    }
    // Stored from the local tag, after the lock taken above is released.
    VTSettings::shared().setValue(VTSettingKeys::kChannel, tag);
    Q_EMIT changed();
}

// Prefers an item that a menu already holds; title matters only when none is found. The suggested
// menu is not searched, so a channel listed only there gets a new item.
void VTPopUpMenuController::invokeChannelWith(int cid, const QString& title, bool play) {
    VTMenuItemPtr item;
    {
        std::lock_guard lock(mutex_);
        if (cid == kPrivateChannelTag)
            item = mainMenu_->itemWithTag(kPrivateChannelTag);
        // Channel 0 is never looked for here, because a group title with tag 0 could be taken for
        // it.
        if (!item && cid != kPrivateChannelTag && publicMenu_)
            item = publicMenu_->itemWithTag(cid);
        if (!item && cid != kPrivateChannelTag)
            item = moreChannelMenu_->itemWithTag(cid);
        // This item is in no menu. For a positive tag, updateChannelMenuWithSender files a copy of
        // it in the more-channels menu.
        if (!item)
            item = VTMenuItem::create(title, cid, VTMenuAction::ChangeChannel, this);
    }
    if (play) {
        changeChannelAction(item);
    } else {
        updateChannelMenuWithSender(item);
        VTSettings::shared().setValue(VTSettingKeys::kChannel, cid);
    }
}

// Disabling takes three steps: find a fallback if an account channel is marked, ask the delegate
// to switch to it, then make both entries unselectable.
void VTPopUpMenuController::setPrivateChannelEnabled(bool enabled) {
    VTMenuItemPtr fallback;
    {
        std::lock_guard lock(mutex_);
        const VTMenuItemPtr privateItem = mainMenu_->itemWithTag(kPrivateChannelTag);
        const VTMenuItemPtr likedItem = mainMenu_->itemWithTag(kLikedChannelTag);
        if (enabled) {
            for (const VTMenuItemPtr& item : {privateItem, likedItem}) {
                item->setAction(VTMenuAction::ChangeChannel);
                item->setTarget(this);
            }
        } else if (privateItem->state() != VTMenuItemState::Off ||
                   likedItem->state() != VTMenuItemState::Off) {
            // Without a public menu there is no fallback, and the entries are disabled without a
            // channel change.
            fallback = publicMenu_ ? publicMenu_->itemWithTag(kDefaultChannelTag) : nullptr;
        }
    }
    // Called between the two locked blocks, so the delegate does not run under the lock taken
    // here.
    if (fallback)
        changeChannelAction(fallback);
    if (!enabled) {
        std::lock_guard lock(mutex_);
        for (int tag : {kPrivateChannelTag, kLikedChannelTag}) {
            const VTMenuItemPtr item = mainMenu_->itemWithTag(tag);
            item->setAction(VTMenuAction::None);
            item->setTarget(nullptr);
        }
    }
    Q_EMIT changed();
}

void VTPopUpMenuController::enterSpecialPlayingModeWithTitle(const QString& title, const QString& artist,
                                                             const QString& typeString) {
    {
        std::lock_guard lock(mutex_);
        specialMode_ = true;
        // Type "Album" and title "Blue" give "Album:Blue". The long button covers the other two,
        // whose titles are kept for the return.
        longMainButton_.title = typeString + QLatin1Char(':') + title;
        longMainButton_.hidden = false;
        // The current channel and its mark are left alone in special mode, so the first menu line
        // can name the channel to go back to.
        const QString channelTitle = currentChannelMenuItem_ ? currentChannelMenuItem_->title() : QString();
        exitSpecialMenu_->itemWithTag(kExitSpecialBackTag)
            ->setTitle(QStringLiteral("返回“") + channelTitle + QStringLiteral("”兆赫"));
        exitSpecialMenu_->itemWithTag(kExitSpecialNameTag)->setTitle(QStringLiteral("名称 : ") + title);
        exitSpecialMenu_->itemWithTag(kExitSpecialArtistTag)->setTitle(artist);
        exitSpecialMenu_->itemWithTag(kExitSpecialTypeTag)->setTitle(QStringLiteral("类型 : ") + typeString);
    }
    Q_EMIT changed();
}

void VTPopUpMenuController::exitSepecialPlayingMode() {
    {
        std::lock_guard lock(mutex_);
        // Channels of 0 and below use the long button in normal mode too, so it stays visible and
        // gets its channel title back. For the others, hiding it brings back the main and sub
        // buttons.
        if (currentChannelID_ <= 0)
            longMainButton_.title = currentChannelMenuItem_ ? currentChannelMenuItem_->title() : QString();
        else
            longMainButton_.hidden = true;
        specialMode_ = false;
    }
    Q_EMIT changed();
}

void VTPopUpMenuController::unlockChannelMenuButton() {
    {
        std::lock_guard lock(mutex_);
        longMainButton_.enabled = true;
        mainButton_.enabled = true;
        subButton_.enabled = true;
    }
    Q_EMIT changed();
}

VTMenuPtr VTPopUpMenuController::popUpMenu(int senderTag) const {
    std::lock_guard lock(mutex_);
    // Tested before special mode, so the share menu stays reachable while that mode is on.
    if (senderTag == kShareButtonTag)
        return shareMenu_;
    if (specialMode_)
        return exitSpecialMenu_;
    if (senderTag != 0)
        return mainMenu_;
    // From here the sender tag is 0, which asks for the list of the current channel. The range of
    // the id decides, not the menu in which the marked item stands.
    if (currentChannelID_ >= kFirstMoreChannelTag)
        return moreChannelMenu_;
    // These channels stand directly in the main menu and have no list of their own.
    if (currentChannelID_ <= 0)
        return nullptr;
    // Null until a public list has been applied or setPublicMenu has been called.
    return publicMenu_;
}

// Returns the live menu, not a copy: the lock covers reading the pointer, not what the caller then
// does with the menu.
VTMenuPtr VTPopUpMenuController::mainMenu() const {
    std::lock_guard lock(mutex_);
    return mainMenu_;
}

VTMenuPtr VTPopUpMenuController::moreChannelMenu() const {
    std::lock_guard lock(mutex_);
    return moreChannelMenu_;
}

VTMenuPtr VTPopUpMenuController::exitSpecialMenu() const {
    std::lock_guard lock(mutex_);
    return exitSpecialMenu_;
}

VTMenuPtr VTPopUpMenuController::shareMenu() const {
    std::lock_guard lock(mutex_);
    return shareMenu_;
}

VTMenuPtr VTPopUpMenuController::publicMenu() const {
    std::lock_guard lock(mutex_);
    return publicMenu_;
}

void VTPopUpMenuController::setPublicMenu(const VTMenuPtr& menu) {
    {
        std::lock_guard lock(mutex_);
        // Replaces the pointer only. The main menu keeps the submenu it had, and the current mark
        // does not move, unlike in a catalogue rebuild.
        publicMenu_ = menu;
    }
    Q_EMIT changed();
}

VTMenuPtr VTPopUpMenuController::suggestMenu() const {
    std::lock_guard lock(mutex_);
    return suggestMenu_;
}

void VTPopUpMenuController::setSuggestMenu(const VTMenuPtr& menu) {
    {
        std::lock_guard lock(mutex_);
        // As with setPublicMenu, the submenu shown under the suggested entry is not exchanged.
        suggestMenu_ = menu;
    }
    Q_EMIT changed();
}

VTMenuItemPtr VTPopUpMenuController::currentChannelMenuItem() const {
    std::lock_guard lock(mutex_);
    return currentChannelMenuItem_;
}

void VTPopUpMenuController::setCurrentChannelMenuItem(const VTMenuItemPtr& item) {
    {
        std::lock_guard lock(mutex_);
        // Changes neither the states of the old and new items nor currentChannelID_;
        // updateChannelMenuWithSender keeps all of these in step.
        currentChannelMenuItem_ = item;
    }
    Q_EMIT changed();
}

int VTPopUpMenuController::currentChannelID() const {
    std::lock_guard lock(mutex_);
    return currentChannelID_;
}

void VTPopUpMenuController::setCurrentChannelID(int cid) {
    std::lock_guard lock(mutex_);
    // No signal is sent, no setting is stored and the mark stays. The next rebuild compares its
    // new items with this id.
    currentChannelID_ = cid;
}

bool VTPopUpMenuController::specialMode() const {
    std::lock_guard lock(mutex_);
    return specialMode_;
}

void VTPopUpMenuController::setSpecialMode(bool special) {
    {
        std::lock_guard lock(mutex_);
        // Sets the flag alone; the button and menu titles are prepared by
        // enterSpecialPlayingModeWithTitle and restored by exitSepecialPlayingMode.
        specialMode_ = special;
    }
    Q_EMIT changed();
}

VTChannelButton VTPopUpMenuController::mainButton() const {
    std::lock_guard lock(mutex_);
    return mainButton_;
}

VTChannelButton VTPopUpMenuController::subButton() const {
    std::lock_guard lock(mutex_);
    return subButton_;
}

VTChannelButton VTPopUpMenuController::longMainButton() const {
    std::lock_guard lock(mutex_);
    return longMainButton_;
}

// Finds the live item for an id taken from a snapshot, whose clones keep their ids. An id whose
// item has since been rebuilt away gives null.
VTMenuItemPtr VTPopUpMenuController::itemWithId(quint64 itemId) const {
    std::lock_guard lock(mutex_);
    // Each menu is searched by itself, since one may not be attached below the main menu yet.
    // Meeting an attached menu twice does no harm.
    for (const VTMenuPtr& menu :
         {mainMenu_, moreChannelMenu_, publicMenu_, suggestMenu_, exitSpecialMenu_, shareMenu_})
        if (menu)
            if (VTMenuItemPtr item = menu->itemWithId(itemId))
                return item;
    // The current item can be in no menu: when a new public list no longer has its channel, the
    // old menu goes but this pointer keeps the item.
    if (currentChannelMenuItem_ && currentChannelMenuItem_->itemId() == itemId)
        return currentChannelMenuItem_;
    return nullptr;
}

VTPopUpMenuSnapshot VTPopUpMenuController::snapshot() const {
    // One lock spans all the copies, so menus, buttons and current channel belong to the same
    // moment.
    std::lock_guard lock(mutex_);
    VTPopUpMenuSnapshot s;
    // This clone includes the submenus, so a public item can occur both here and in the separate
    // public clone, with the same id.
    s.mainMenu = mainMenu_->clone();
    s.moreChannelMenu = moreChannelMenu_->clone();
    s.publicMenu = publicMenu_ ? publicMenu_->clone() : nullptr;
    s.suggestMenu = suggestMenu_ ? suggestMenu_->clone() : nullptr;
    s.exitSpecialMenu = exitSpecialMenu_->clone();
    s.shareMenu = shareMenu_->clone();
    s.mainButton = mainButton_;
    s.subButton = subButton_;
    s.longMainButton = longMainButton_;
    s.specialMode = specialMode_;
    s.currentChannelID = currentChannelID_;
    // 0 stands for no current item.
    s.currentChannelMenuItemId = currentChannelMenuItem_ ? currentChannelMenuItem_->itemId() : 0;
    return s;
}
