// The channel menus as data: building, rebuilding with the account's channels, making a channel
// current, selecting by identifier, the account-only channels and the special playing mode.

#include "VTChannelCatalogueServer.h"
#include "VTTestHome.h"

#include "account/VTAuthHelper.h"
#include "base/VTConfig.h"
#include "base/VTSettings.h"
#include "channels/VTChannelCatalogue.h"
#include "channels/VTPopUpMenuController.h"

#include <QSignalSpy>
#include <QTest>

namespace {
using Tag = VTPopUpMenuController;

using Catalogue = VTChannelCatalogueServer;

// Later tests name these ids directly, so changing one changes their expected results. Channel 5
// has its id as text, not as a number, and must still end up with tag 5. Shown as a menu, the two
// groups read 0, 1, 2, 5, -, 0, 7, where each 0 is a group title.
const QVariantList kPublic = {
    Catalogue::group(QStringLiteral("语言"),
                     {Catalogue::channel(1, QStringLiteral("华语")),
                      Catalogue::channel(2, QStringLiteral("欧美")),
                      Catalogue::channel(QStringLiteral("5"), QStringLiteral("九零"))}),
    Catalogue::group(QStringLiteral("风格"), {Catalogue::channel(7, QStringLiteral("摇滚"))}),
};
// A single group, so its menu has one title and no separator: 0, 1000121, 1000142. Neither id is
// in the public list, which lets the tests tell which menu a channel was found in.
const QVariantList kSuggest = {
    Catalogue::group(QStringLiteral("心情"), {Catalogue::channel(1000121, QStringLiteral("工作学习")),
                                              Catalogue::channel(1000142, QStringLiteral("深夜"))}),
};

// The items of a menu written as tags: "-" a separator, "(h)" a hidden item, "*" state on.
QStringList layout(const VTMenuPtr& menu) {
    // Whole menus are compared as string lists, so one check covers order, hidden items and marks
    // together. A hidden item that is also on would read "5(h)*".
    QStringList out;
    for (const VTMenuItemPtr& item : menu->items()) {
        if (item->isSeparator()) {
            // A separator has no tag worth showing, so it is written as "-" and the rest of the
            // loop is skipped.
            out << QStringLiteral("-");
            continue;
        }
        QString text = QString::number(item->tag());
        if (item->isHidden())
            text += QStringLiteral("(h)");
        // The Mixed state is not written, so a holder whose submenu has the current channel looks
        // like an unmarked item here. Tests that care about Mixed check state() themselves.
        if (item->state() == VTMenuItemState::On)
            text += QStringLiteral("*");
        out << text;
    }
    return out;
}

// Builds a JSON array of channels with consecutive ids. records(1000500, 2) gives ids 1000500 and
// 1000501 named c0 and c1, and a count of 0 gives "[]". The closing bracket is the last byte, so a
// caller can chop one byte and append a further channel.
QByteArray records(int first, int count) {
    QByteArrayList list;
    for (int i = 0; i < count; ++i)
        list << "{\"id\":" + QByteArray::number(first + i) + ",\"name\":\"c" + QByteArray::number(i) + "\"}";
    return "[" + list.join(',') + "]";
}

// Plays the part of the panel. The controller asks its delegate for a channel change, and nothing
// is marked until updateChannelMenuWithSender is called in reply. Keeping the two steps apart lets
// a test see a request that was not accepted.
class RecordingDelegate : public VTPopUpMenuControllerDelegate {
public:
    QList<VTMenuItemPtr> senders;
    VTPopUpMenuController* acceptInto = nullptr; // when set, the choice is made current like the panel does
    void channelChangeActionWithSender(const VTMenuItemPtr& sender) override {
        senders << sender;
        // The reply is given inside the request, so when changeChannelAction returns, the channel
        // is already current and a test can check it on the next line.
        if (acceptInto)
            acceptInto->updateChannelMenuWithSender(sender);
    }
};
} // namespace

// Each test drives a real controller against a catalogue server that answers with prepared lists,
// and reads the menus back as data. The usual path is rebuild(), then changeChannelAction(), which
// goes to the delegate and from there back into the controller to move the mark, save the setting
// and retitle the buttons. Account channels need setAccountChannels() first and rebuild() after
// it. Settings, the login and the configuration are shared by the whole process, so init() and
// cleanup() put them in order around each test.
class TestPopUpMenuController : public QObject {
    Q_OBJECT

private:
    VTTestHome home_;
    std::unique_ptr<VTChannelCatalogueServer> server_;
    std::unique_ptr<VTPopUpMenuController> menus_;
    // A member that lives across tests, while the controller is replaced; newMenus() therefore has
    // to empty it and point it at the new controller.
    RecordingDelegate delegate_;

    // Logs the account in with these promoted and recent channel lists (JSON arrays).
    void setAccountChannels(const QByteArray& promoted, const QByteArray& recent) {
        // The answers are put in place before the login so that they are ready when the account's
        // lists are wanted. The menus are not touched here: callers run rebuild() to see the
        // channels.
        server_->answerAccount(promoted, recent);
        // A false result means the login worked. QVERIFY leaves just this helper when it fails, so
        // the calling test is marked as failed but still runs on.
        QVERIFY(!VTAuthHelper::sharedHelper().authWithDictionary(std::nullopt));
    }

    // Passing the same public lists each time means that differences between two rebuilds come
    // from the account or from the current channel.
    void rebuild() { menus_->updateMenuItemsWithPublicList(kPublic, kSuggest); }

    void newMenus() {
        // The saved channel is read while the controller is constructed, so a test that needs
        // another start channel writes the setting first and then calls this again.
        menus_ = std::make_unique<VTPopUpMenuController>();
        menus_->setDelegate(&delegate_);
        delegate_.senders.clear();
        // Must follow the replacement above: the earlier pointer refers to a controller that no
        // longer exists.
        delegate_.acceptInto = menus_.get();
    }

private Q_SLOTS:
    // Qt Test runs this before each test function and again before each data row, so rows do not
    // see each other's channel or account. The controller comes last because its constructor reads
    // the settings, and the configuration is set before anything that may look up the server.
    void init() {
        home_.reset();
        server_ = std::make_unique<VTChannelCatalogueServer>();
        VTConfig::setCurrent(server_->config());
        VTAuthHelper::sharedHelper().logout();
        newMenus();
    }

    void cleanup() {
        // Taken down in the reverse order of init(): the menus go first, and the logout happens
        // while the server still exists.
        menus_.reset();
        VTAuthHelper::sharedHelper().logout();
        server_.reset();
    }

    void buildsGroupsWithTitlesAndChannels() {
        // Mixes good entries with ones that must be dropped: an id that is not a number ("x"), an
        // entry that is not a map (3), and a whole group without a title. The id " 12 " has blanks
        // around it and is still accepted as 12.
        const QVariantList list = {
            Catalogue::group(QStringLiteral("A"),
                             {Catalogue::channel(1, QStringLiteral("One")),
                              Catalogue::channel(QStringLiteral("x"), QStringLiteral("bad")), QVariant(3),
                              Catalogue::channel(QStringLiteral(" 12 "), QStringLiteral("Twelve"))}),
            QVariantMap{
                {QStringLiteral("channels"), QVariantList{Catalogue::channel(4, QStringLiteral("no cate"))}}},
            Catalogue::group(QStringLiteral("B"), {Catalogue::channel(7, QStringLiteral("Seven"))}),
        };
        const VTMenuPtr menu = menus_->buildMenuWithChannelListArray(list);
        // Group A keeps 1 and 12, the untitled group leaves neither channel 4 nor a separator
        // behind, and group B follows after one separator.
        QCOMPARE(layout(menu), QStringList({"0", "1", "12", "-", "0", "7"}));
        const VTMenuItemPtr title = menu->itemAt(0);
        QCOMPARE(title->title(), QStringLiteral("A"));
        // A group title carries tag 0, the same as the private channel in the main menu. Having no
        // action and being disabled keeps it from being chosen as that channel.
        QCOMPARE(title->action(), VTMenuAction::None);
        QVERIFY(!title->isEnabled());
        const VTMenuItemPtr one = menu->itemAt(1);
        QCOMPARE(one->title(), QStringLiteral("One"));
        QCOMPARE(one->action(), VTMenuAction::ChangeChannel);
        QCOMPARE(one->target(), menus_.get());
        QCOMPARE(one->indentationLevel(), 1);
        // The current channel (the setting "channel", 1 by default) found while building.
        QCOMPARE(menus_->currentChannelMenuItem(), one);
    }

    void startTakesTheSavedChannel_data() {
        QTest::addColumn<QVariant>("saved");
        QTest::addColumn<int>("current");
        // Says whether the current item exists before any list is loaded. Channels 0 and -3 are
        // fixed items of the main menu, while 1 and 7 come with the public list. The main menu
        // does have an item with tag 1, but it is the holder of the public menu and must not be
        // taken for channel 1.
        QTest::addColumn<bool>("hasItem");
        QTest::newRow("nothing saved") << QVariant() << 1 << false;
        QTest::newRow("private channel") << QVariant(0) << 0 << true;
        QTest::newRow("liked channel") << QVariant(-3) << -3 << true;
        QTest::newRow("public channel") << QVariant(7) << 7 << false;
    }

    void startTakesTheSavedChannel() {
        QFETCH(QVariant, saved);
        QFETCH(int, current);
        QFETCH(bool, hasItem);
        // init() has already built a controller from the empty settings, so the value is saved and
        // a second controller is built to read it.
        VTSettings::shared().setValue(QStringLiteral("channel"), saved);
        newMenus();
        QCOMPARE(menus_->currentChannelID(), current);
        QCOMPARE(bool(menus_->currentChannelMenuItem()), hasItem);
        if (hasItem)
            QCOMPARE(menus_->currentChannelMenuItem(), menus_->mainMenu()->itemWithTag(current));
        rebuild();
        // Once the lists are in, the rows that started without an item have one too: channel 7,
        // for example, is found in the second public group.
        QCOMPARE(menus_->currentChannelMenuItem()->tag(), current);
    }

    void accountChannelsInTheirOrders() {
        rebuild();
        // Without an account the menu has its five fixed items: the holder of the suggestions
        // (-12), a separator, the promoted marker (-14), a separator and the recent marker (-13).
        QCOMPARE(layout(menus_->moreChannelMenu()), QStringList({"-12", "-", "-14", "-", "-13"}));

        setAccountChannels("[{\"id\":1000301,\"name\":\"A\"},{\"id\":\"1000302\",\"name\":\"B\"}]",
                           "[{\"id\":1000401,\"name\":\"C\"},{\"id\":1000402,\"name\":\"D\"}]");
        rebuild();
        // Promoted channels stand above their marker in reverse order, so 1000301, 1000302 becomes
        // 1000302, 1000301. Recent ones stand below theirs in the order given. A marker is hidden
        // as soon as its list has a channel. The id 1000302 was sent as text and is found as a
        // number.
        QCOMPARE(layout(menus_->moreChannelMenu()), QStringList({"-12", "-", "1000302", "1000301", "-14(h)",
                                                                 "-", "-13(h)", "1000401", "1000402"}));
        QCOMPARE(menus_->moreChannelMenu()->itemWithTag(1000302)->title(), QStringLiteral("B"));
        QCOMPARE(menus_->mainMenu()->itemWithTag(Tag::kMoreChannelHolderTag)->submenu(),
                 menus_->moreChannelMenu());
        QCOMPARE(menus_->moreChannelMenu()->itemWithTag(Tag::kSuggestHolderTag)->submenu(),
                 menus_->suggestMenu());
        QCOMPARE(menus_->mainMenu()->itemWithTag(Tag::kDefaultChannelTag)->submenu(), menus_->publicMenu());

        // The lists follow the account: rebuilt, not added twice; a logout empties them.
        rebuild();
        // Five fixed items, two promoted and two recent channels make 9; adding the lists twice
        // would give 13.
        QCOMPARE(menus_->moreChannelMenu()->numberOfItems(), 9);
        VTAuthHelper::sharedHelper().logout();
        rebuild();
        // With the lists empty the markers have to be visible again, not merely the channels gone.
        QCOMPARE(layout(menus_->moreChannelMenu()), QStringList({"-12", "-", "-14", "-", "-13"}));
    }

    void currentAccountChannelIsFoundWhileRebuilding() {
        VTSettings::shared().setValue(QStringLiteral("channel"), 1000402);
        // At this point the saved channel is in no menu yet. It can be matched only when the
        // recent list is built, which is the case under test.
        newMenus();
        setAccountChannels("[]", "[{\"id\":1000401,\"name\":\"C\"},{\"id\":1000402,\"name\":\"D\"}]");
        rebuild();
        QCOMPARE(menus_->currentChannelMenuItem(), menus_->moreChannelMenu()->itemWithTag(1000402));
    }

    void makingAPublicChannelCurrent() {
        rebuild();
        const VTMenuItemPtr rock = menus_->publicMenu()->itemWithTag(7);
        // Runs the full round: the request reaches the delegate, which accepts it, and the checks
        // below read the marks, the setting and the buttons that result.
        menus_->changeChannelAction(rock);
        QCOMPARE(delegate_.senders, QList<VTMenuItemPtr>{rock});
        QCOMPARE(menus_->currentChannelMenuItem(), rock);
        QCOMPARE(menus_->currentChannelID(), 7);
        QCOMPARE(VTSettings::shared().integerForKey(QStringLiteral("channel")), 7);
        QCOMPARE(rock->state(), VTMenuItemState::On);
        const VTMenuItemPtr publicHolder = menus_->mainMenu()->itemWithTag(Tag::kDefaultChannelTag);
        // On is for the chosen item itself; its holder in the main menu gets Mixed to show that
        // the choice lies in the submenu. The main button then takes the holder's title and the
        // sub button the channel's.
        QCOMPARE(publicHolder->state(), VTMenuItemState::Mixed);
        QCOMPARE(menus_->mainButton().title, publicHolder->title());
        QCOMPARE(menus_->subButton().title, QStringLiteral("摇滚"));
        QVERIFY(menus_->longMainButton().hidden);

        // The mark moves: the old item and its holder go off.
        const VTMenuItemPtr work = menus_->suggestMenu()->itemWithTag(1000121);
        menus_->changeChannelAction(work);
        QCOMPARE(rock->state(), VTMenuItemState::Off);
        QCOMPARE(publicHolder->state(), VTMenuItemState::Off);
        // The suggestion menu hangs below the "more" menu, so the item marked in the main menu is
        // the holder of the "more" menu.
        QCOMPARE(menus_->mainMenu()->itemWithTag(Tag::kMoreChannelHolderTag)->state(),
                 VTMenuItemState::Mixed);
        QCOMPARE(menus_->mainButton().title,
                 menus_->mainMenu()->itemWithTag(Tag::kMoreChannelHolderTag)->title());
        QCOMPARE(menus_->subButton().title, QStringLiteral("工作学习"));
    }

    void suggestedChannelIsFiledUnderTheRecentMarker_data() {
        QTest::addColumn<QByteArray>("recent");
        QTest::addColumn<int>("itemsAfter");
        QTest::addColumn<int>("lastTagAfter");
        // The first row is five fixed items plus the filed copy, 6 in all, with the copy last. The
        // length is judged before the copy goes in: 21 items lose 1000515 and gain the copy,
        // ending at 21 with 1000514 last, while 20 items lose nothing and also end at 21.
        QTest::newRow("short menu") << QByteArray("[]") << 6 << 1000121;
        // 5 fixed items + 16 recent channels = 21 items, the last a more-channel: it goes.
        QTest::newRow("over-long, ends with a more-channel") << records(1000500, 16) << 21 << 1000514;
        // 20 items only: nothing goes.
        QTest::newRow("exactly twenty items") << records(1000500, 15) << 21 << 1000514;
        // The last is a public channel: it stays.
        QTest::newRow("over-long, ends with a public channel")
            << (records(1000500, 15).chopped(1) + ",{\"id\":9,\"name\":\"nine\"}]") << 22 << 9;
    }

    void suggestedChannelIsFiledUnderTheRecentMarker() {
        QFETCH(QByteArray, recent);
        QFETCH(int, itemsAfter);
        QFETCH(int, lastTagAfter);
        setAccountChannels("[]", recent);
        rebuild();
        const VTMenuPtr more = menus_->moreChannelMenu();
        const VTMenuItemPtr work = menus_->suggestMenu()->itemWithTag(1000121);
        menus_->changeChannelAction(work);

        const VTMenuItemPtr marker = more->itemWithTag(Tag::kRecentMarkerTag);
        // The newest choice goes directly below the recent marker, ahead of the account's recent
        // channels.
        const VTMenuItemPtr copy = more->itemAt(more->indexOfItem(marker) + 1);
        QVERIFY(copy);
        QCOMPARE(copy->tag(), 1000121);
        // The suggestion stays in its own menu and a separate item is filed, so the mark belongs
        // to the copy and the original stays off.
        QVERIFY(copy != work);
        QCOMPARE(copy->title(), QStringLiteral("工作学习"));
        QCOMPARE(copy->indentationLevel(), 1);
        QCOMPARE(copy->state(), VTMenuItemState::On);
        QCOMPARE(work->state(), VTMenuItemState::Off);
        QVERIFY(marker->isHidden());
        QCOMPARE(menus_->currentChannelMenuItem(), copy);
        QCOMPARE(more->numberOfItems(), itemsAfter);
        QCOMPARE(more->lastItem()->tag(), lastTagAfter);

        // Choosing it again finds the filed copy instead of filing another.
        menus_->changeChannelAction(work);
        // The lookup goes by tag, so passing the original item again leads to the filed copy. The
        // menu neither grows nor loses another item from its end.
        QCOMPARE(more->numberOfItems(), itemsAfter);
        QCOMPARE(menus_->currentChannelMenuItem(), copy);
    }

    void theMarkedItemSurvivesARebuild() {
        setAccountChannels("[{\"id\":1000301,\"name\":\"A\"}]", "[{\"id\":1000401,\"name\":\"C\"}]");
        rebuild();
        // Kept to compare with the item of the same tag after the rebuild: unmarked channels are
        // made anew, the marked one is not.
        const VTMenuItemPtr promotedBefore = menus_->moreChannelMenu()->itemWithTag(1000301);
        menus_->changeChannelAction(menus_->suggestMenu()->itemWithTag(1000142));
        const VTMenuItemPtr filed = menus_->currentChannelMenuItem();

        rebuild();
        const VTMenuPtr more = menus_->moreChannelMenu();
        QVERIFY(more->indexOfItem(filed) >= 0);
        QCOMPARE(filed->state(), VTMenuItemState::On);
        QCOMPARE(menus_->currentChannelMenuItem(), filed);
        QVERIFY(more->itemWithTag(1000301) != promotedBefore);
        // The filed channel 1000142 is not in the account's lists, yet it stays below the recent
        // marker with its mark, and the account's own 1000401 comes after it.
        QCOMPARE(layout(more),
                 QStringList({"-12", "-", "1000301", "-14(h)", "-", "-13(h)", "1000142*", "1000401"}));
    }

    void aChannelFoundAgainWhileRebuildingKeepsOneMark() {
        setAccountChannels("[]", "[{\"id\":1000401,\"name\":\"C\"},{\"id\":1000402,\"name\":\"D\"}]");
        rebuild();
        menus_->changeChannelAction(menus_->moreChannelMenu()->itemWithTag(1000402));
        rebuild();
        // The account's list names 1000402 again, but it is shown once. It has moved ahead of
        // 1000401 because the current channel is kept directly below the marker. A second item
        // with that tag could hold a mark that the next choice would not clear.
        QCOMPARE(layout(menus_->moreChannelMenu()),
                 QStringList({"-12", "-", "-14", "-", "-13(h)", "1000402*", "1000401"}));
        QCOMPARE(menus_->currentChannelMenuItem(), menus_->moreChannelMenu()->itemWithTag(1000402));

        // The next choice clears the one mark.
        menus_->changeChannelAction(menus_->publicMenu()->itemWithTag(2));
        // Choosing a public channel removes the mark without a rebuild, so the order stays as it
        // was.
        QCOMPARE(layout(menus_->moreChannelMenu()),
                 QStringList({"-12", "-", "-14", "-", "-13(h)", "1000402", "1000401"}));
    }

    void accountOnlyChannels() {
        // Needed for the last part of this test, where the fallback is channel 1 from the public
        // menu.
        rebuild();
        const VTMenuItemPtr privateItem = menus_->mainMenu()->itemWithTag(Tag::kPrivateChannelTag);
        const VTMenuItemPtr likedItem = menus_->mainMenu()->itemWithTag(Tag::kLikedChannelTag);
        QVERIFY(!privateItem->isEnabled());

        menus_->setPrivateChannelEnabled(true);
        QCOMPARE(privateItem->action(), VTMenuAction::ChangeChannel);
        QCOMPARE(likedItem->action(), VTMenuAction::ChangeChannel);
        // Enabling makes the items available but does not choose one.
        QVERIFY(delegate_.senders.isEmpty());

        // Disabled while not current: no channel change.
        menus_->setPrivateChannelEnabled(false);
        QVERIFY(delegate_.senders.isEmpty());
        QVERIFY(!likedItem->isEnabled());

        // Disabled while current: public channel 1 is chosen through the delegate.
        menus_->setPrivateChannelEnabled(true);
        menus_->changeChannelAction(privateItem);
        QCOMPARE(privateItem->state(), VTMenuItemState::On);
        // Choosing the private channel was itself recorded, so the list is emptied to count just
        // what disabling sends.
        delegate_.senders.clear();
        menus_->setPrivateChannelEnabled(false);
        QCOMPARE(delegate_.senders.size(), 1);
        QCOMPARE(delegate_.senders.first(), menus_->publicMenu()->itemWithTag(1));
        // The move to channel 1 is a request like any other and takes effect because the delegate
        // accepts it.
        QCOMPARE(menus_->currentChannelID(), 1);
        QCOMPARE(privateItem->state(), VTMenuItemState::Off);
        QCOMPARE(privateItem->action(), VTMenuAction::None);
    }

    void invokeChannelWith_data() {
        QTest::addColumn<int>("cid");
        QTest::addColumn<bool>("play");
        // "new" stands for an id in none of the menus, so no existing item can be expected.
        // Channel 10 is such a case: it is small like the public ids but not in the public list.
        QTest::addColumn<QString>("where"); // the item chosen: "main", "public", "more" or "new"
        QTest::newRow("private, marked only") << 0 << false << "main";
        QTest::newRow("private, played") << 0 << true << "main";
        QTest::newRow("public, marked only") << 5 << false << "public";
        QTest::newRow("soundtrack, marked only") << 10 << false << "new";
        QTest::newRow("recent, played") << 1000401 << true << "more";
        QTest::newRow("unknown, played") << 2000001 << true << "new";
        QTest::newRow("unknown, marked only") << 2000001 << false << "new";
    }

    void invokeChannelWith() {
        QFETCH(int, cid);
        QFETCH(bool, play);
        QFETCH(QString, where);
        setAccountChannels("[]", "[{\"id\":1000401,\"name\":\"C\"}]");
        rebuild();
        menus_->setPrivateChannelEnabled(true);
        // With nobody accepting, a played channel stays a mere request, and a channel that is
        // marked must have been marked without the delegate's help.
        delegate_.acceptInto = nullptr;
        VTMenuItemPtr expected;
        if (where == QLatin1String("main"))
            expected = menus_->mainMenu()->itemWithTag(cid);
        else if (where == QLatin1String("public"))
            expected = menus_->publicMenu()->itemWithTag(cid);
        else if (where == QLatin1String("more"))
            expected = menus_->moreChannelMenu()->itemWithTag(cid);

        menus_->invokeChannelWith(cid, QStringLiteral("Given title"), play);

        if (play) {
            QCOMPARE(delegate_.senders.size(), 1);
            const VTMenuItemPtr sender = delegate_.senders.first();
            // An item already in a menu is sent as it is; the given title is used just when an
            // item has to be made.
            if (expected)
                QCOMPARE(sender, expected);
            QCOMPARE(sender->tag(), cid);
            if (!expected)
                QCOMPARE(sender->title(), QStringLiteral("Given title"));
            // Played means asked: nothing is marked until the controller accepts.
            QCOMPARE(menus_->currentChannelID(), 1);
            return;
        }
        QVERIFY(delegate_.senders.isEmpty());
        // Without playing, the controller makes the channel current by itself: mark, saved setting
        // and buttons all change although the delegate heard nothing.
        QCOMPARE(menus_->currentChannelID(), cid);
        QCOMPARE(VTSettings::shared().integerForKey(QStringLiteral("channel")), cid);
        QCOMPARE(menus_->currentChannelMenuItem()->tag(), cid);
        QCOMPARE(menus_->currentChannelMenuItem()->state(), VTMenuItemState::On);
        // The private channel sits directly in the main menu, so there is no holder and channel
        // pair to show, and the wide button takes the place of the two smaller ones.
        if (cid == 0) {
            QCOMPARE(menus_->currentChannelMenuItem(), expected);
            QCOMPARE(menus_->longMainButton().title, expected->title());
            QVERIFY(!menus_->longMainButton().hidden);
        } else if (expected) {
            QCOMPARE(menus_->currentChannelMenuItem(), expected);
            QCOMPARE(menus_->subButton().title, expected->title());
            QVERIFY(menus_->longMainButton().hidden);
        } else {
            // Found in no menu: a copy of the new item is filed under the recent marker.
            QCOMPARE(menus_->currentChannelMenuItem()->title(), QStringLiteral("Given title"));
            QCOMPARE(menus_->currentChannelMenuItem()->menu(), menus_->moreChannelMenu());
            QCOMPARE(menus_->subButton().title, QStringLiteral("Given title"));
        }
    }

    void popUpMenu_data() {
        QTest::addColumn<int>("sender");
        QTest::addColumn<bool>("special");
        QTest::addColumn<int>("current");
        QTest::addColumn<QString>("menu"); // identifier, empty: none
        // Two modes, three channels and four senders give 24 rows. The senders are -1 for sharing,
        // 1 for the main button, 2 for the wide one and 0 for the sub button. Special mode
        // replaces the menu of the three channel buttons but leaves sharing alone.
        for (bool special : {false, true}) {
            const char* mode = special ? "special" : "normal";
            for (int current : {5, 1000121, 0}) {
                const QString suffix =
                    QStringLiteral(", %1, channel %2").arg(QLatin1String(mode)).arg(current);
                QTest::newRow(qPrintable("share" + suffix)) << -1 << special << current << "share";
                const QString main = special ? QStringLiteral("exitSpecial") : QStringLiteral("main");
                QTest::newRow(qPrintable("main button" + suffix)) << 1 << special << current << main;
                QTest::newRow(qPrintable("long button" + suffix)) << 2 << special << current << main;
                // The sub button opens the menu that the current channel belongs to: 5 is public,
                // 1000121 belongs under "more", and 0 has no submenu, so nothing is shown.
                QString sub = current == 5   ? QStringLiteral("public")
                              : current == 0 ? QString()
                                             : QStringLiteral("more");
                if (special)
                    sub = QStringLiteral("exitSpecial");
                QTest::newRow(qPrintable("sub button" + suffix)) << 0 << special << current << sub;
            }
        }
    }

    void popUpMenu() {
        QFETCH(int, sender);
        QFETCH(bool, special);
        QFETCH(int, current);
        QFETCH(QString, menu);
        rebuild();
        // The channel is set by its identifier, without choosing an item, so 1000121 has not gone
        // through changeChannelAction here and the "more" menu must be picked all the same.
        menus_->setCurrentChannelID(current);
        if (special)
            menus_->enterSpecialPlayingModeWithTitle(QStringLiteral("T"), QStringLiteral("A"),
                                                     QStringLiteral("Y"));
        const VTMenuPtr shown = menus_->popUpMenu(sender);
        // A null menu is turned into an empty identifier, which is what the rows without a menu
        // expect.
        QCOMPARE(shown ? shown->identifier() : QString(), menu);
    }

    void specialPlayingModeTexts() {
        rebuild();
        menus_->changeChannelAction(menus_->publicMenu()->itemWithTag(7));
        menus_->enterSpecialPlayingModeWithTitle(
            QStringLiteral("Abbey Road"), QStringLiteral("艺术家 : The Beatles"), QStringLiteral("专辑"));
        QVERIFY(menus_->specialMode());
        // The wide button joins type and title with a colon. In the exit menu the name and type
        // get their labels from the controller, while the artist text arrives with its label and
        // is shown unchanged. The back item names the channel that was current, here channel 7.
        QCOMPARE(menus_->longMainButton().title, QStringLiteral("专辑:Abbey Road"));
        QVERIFY(!menus_->longMainButton().hidden);
        const VTMenuPtr exit = menus_->exitSpecialMenu();
        QCOMPARE(exit->itemWithTag(Tag::kExitSpecialBackTag)->title(), QStringLiteral("返回“摇滚”兆赫"));
        QCOMPARE(exit->itemWithTag(Tag::kExitSpecialNameTag)->title(), QStringLiteral("名称 : Abbey Road"));
        QCOMPARE(exit->itemWithTag(Tag::kExitSpecialArtistTag)->title(),
                 QStringLiteral("艺术家 : The Beatles"));
        QCOMPARE(exit->itemWithTag(Tag::kExitSpecialTypeTag)->title(), QStringLiteral("类型 : 专辑"));
        QCOMPARE(exit->itemWithTag(Tag::kExitSpecialAlbumPageTag)->action(), VTMenuAction::Special);

        menus_->exitSepecialPlayingMode();
        QVERIFY(!menus_->specialMode());
        // Channel 7 is above 0, so leaving the mode brings back the two smaller buttons.
        QVERIFY(menus_->longMainButton().hidden);

        // A channel of 0 or below keeps the wide button, with its own title again.
        menus_->invokeChannelWith(0, QString(), false);
        // Read before entering the mode, because the wide button's text is replaced meanwhile and
        // must return to exactly this.
        const QString privateTitle = menus_->mainMenu()->itemWithTag(0)->title();
        menus_->enterSpecialPlayingModeWithTitle(QStringLiteral("X"), QString(), QStringLiteral("音乐人"));
        QCOMPARE(menus_->longMainButton().title, QStringLiteral("音乐人:X"));
        menus_->exitSepecialPlayingMode();
        QCOMPARE(menus_->longMainButton().title, privateTitle);
        QVERIFY(!menus_->longMainButton().hidden);
    }

    void buttonsUnlockAndChangesAreSignalled() {
        // Attached after init() has built the controller, so signals from construction are not
        // counted.
        QSignalSpy changed(menus_.get(), &VTPopUpMenuController::changed);
        QVERIFY(!menus_->mainButton().enabled && !menus_->subButton().enabled &&
                !menus_->longMainButton().enabled);
        menus_->unlockChannelMenuButton();
        QVERIFY(menus_->mainButton().enabled && menus_->subButton().enabled &&
                menus_->longMainButton().enabled);
        rebuild();
        menus_->changeChannelAction(menus_->publicMenu()->itemWithTag(2));
        // Three steps follow the spy: unlocking, rebuilding and choosing a channel. An extra
        // signal from one of them would fail this check.
        QCOMPARE(changed.count(), 3);
    }

    void snapshotIsADeepCopyWithTheLiveIds() {
        rebuild();
        menus_->changeChannelAction(menus_->publicMenu()->itemWithTag(2));
        const VTPopUpMenuSnapshot s = menus_->snapshot();
        QCOMPARE(s.currentChannelID, 2);
        // The snapshot carries the item's id instead of the live item, and itemWithId() leads from
        // that id back to the live one.
        QCOMPARE(menus_->itemWithId(s.currentChannelMenuItemId), menus_->currentChannelMenuItem());
        const VTMenuItemPtr copy = s.publicMenu->itemWithTag(2);
        QVERIFY(copy != menus_->publicMenu()->itemWithTag(2));
        QCOMPARE(copy->state(), VTMenuItemState::On);
        // Inside the main menu's clone, the holder and its submenu come along.
        QCOMPARE(s.mainMenu->itemWithTag(1)->submenu()->itemWithTag(2)->itemId(), copy->itemId());
        QCOMPARE(s.mainMenu->itemWithTag(1)->state(), VTMenuItemState::Mixed);
        // Later changes leave the snapshot as it was.
        menus_->changeChannelAction(menus_->publicMenu()->itemWithTag(7));
        QCOMPARE(copy->state(), VTMenuItemState::On);
        QCOMPARE(layout(s.shareMenu),
                 QStringList({"1", "2", "3", "4", "5", "6(h)", "7(h)", "8(h)", "-", "9"}));
    }

    void updateChannelListUsesTheCatalogue() {
        // A cache written "now" by the controller's clock: no request, its lists shown.
        QVERIFY(Catalogue::writeCache(home_.dataFolder(), kPublic, kSuggest, 1000.0));
        // The cache is stamped 1000.0 and the clock reads 259200 later, so its age is exactly
        // 259200. That age still counts as fresh; the clock is replaced so the test does not
        // depend on the real time.
        menus_->setClock([] { return 1000.0 + 259200.0; });
        menus_->updateChannelList();
        QVERIFY(server_->requestsFor(QStringLiteral("/channels/")).isEmpty());
        // The lists are there as soon as the call returns, with no waiting. Channel 1 is marked
        // because it is the default current channel and is found while the public menu is built.
        QCOMPARE(layout(menus_->publicMenu()), QStringList({"0", "1*", "2", "5", "-", "0", "7"}));
        QCOMPARE(layout(menus_->suggestMenu()), QStringList({"0", "1000121", "1000142"}));
    }
};

// Runs without a graphical application: the menus under test are plain data, so no display is
// needed.
QTEST_GUILESS_MAIN(TestPopUpMenuController)
#include "test_popup_menu_controller.moc"
