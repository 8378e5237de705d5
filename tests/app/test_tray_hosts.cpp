// The tray icon as trays come and go, end to end in-process on a private X display and session
// bus: the build's desktop plugin wired as the program wires it, the demo station, and
//   - no tray at all: the panel is an ordinary window that says why;
//   - a StatusNotifierItem watcher (a minimal one of the test's own, on a bus connection of its
//     own, that records the registration and calls the item as a host does) started after the
//     program: the item registers, its window goes, Activate(x, y) opens the panel at that point
//     inside the screen, Scroll changes the volume, SecondaryActivate pauses, the tool tip names
//     the song, the pictures are ARGB32 in network byte order, the menu is there over dbusmenu and
//     a click on an entry runs it;
//   - the watcher restarted: the item registers again;
//   - the watcher gone and trayer (XEmbed) started: the icon docks there.

#include "VTDesktopSession.h"
#include "VTTestHome.h"

#include "app/VTApp.h"
#include "app/VTAppDelegate.h"
#include "app/VTDesktop.h"
#include "app/VTDesktopPlugin.h"
#include "base/VTConfig.h"
#include "base/VTDesktopHooks.h"
#include "base/VTLocalized.h"
#include "base/VTSettingKeys.h"
#include "base/VTSettings.h"
#include "platform/gst/VTGstMediaPlayer.h"
#include "playback/VTControlCenter.h"
#include "service/VTJson.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWidget>

#include <cstdio>
#include <memory>

namespace {
// Where the item's own methods and properties are reached; the bus name to call is known only
// after it has registered, see service_.
const QString kItemPath = QStringLiteral("/StatusNotifierItem");
const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");

// Searches all descendants, hidden ones included, so controls are found in a closed panel too. A
// null parent gives null, which lets a caller pass on a window that is not there.
QWidget* childNamed(QWidget* parent, const QString& accessibleName) {
    if (!parent)
        return nullptr;
    for (QWidget* widget : parent->findChildren<QWidget*>())
        if (widget->accessibleName() == accessibleName)
            return widget;
    return nullptr;
}

// False both for a hidden window and for one that does not exist, so a negated check accepts
// either.
bool visibleNamed(const QString& objectName) {
    const QWidget* widget = VTDesktopSession::topLevelNamed(objectName);
    return widget && widget->isVisible();
}

QString playingTitle(VTControlCenter* center) {
    const VTPlayableItemPtr item = center->playingItem();
    return item ? VTJson::textOf(item->musicInfo().value(QStringLiteral("title"))) : QString();
}

// A D-Bus call answered while the event loop runs (the callee is this same process).
QDBusMessage callAndWait(QDBusConnection connection, const QDBusMessage& call) {
    // A blocking call would stop the very event loop that has to produce the answer, and would
    // only end by timing out.
    QDBusPendingCallWatcher watcher(connection.asyncCall(call));
    (void)QTest::qWaitFor([&watcher] { return watcher.isFinished(); }, 20000);
    // If the wait ran out, this is an invalid message, so the callers' checks for ReplyMessage
    // fail.
    return watcher.reply();
}

// Reads through the standard Properties interface, whose Get wraps the value in a variant; that is
// unwrapped here. An error reply or an empty one gives an invalid QVariant.
QVariant itemProperty(QDBusConnection connection, const QString& service, const QString& name) {
    QDBusMessage get = QDBusMessage::createMethodCall(
        service, kItemPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << kItemInterface << name;
    const QDBusMessage reply = callAndWait(connection, get);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().first().value<QDBusVariant>().variant();
}

// One picture as the item sends it: width, height, then the raw pixel bytes.
struct Picture {
    int width = 0;
    int height = 0;
    QByteArray bytes;
};

// Unpacks an array of (width, height, bytes) structures. QDBusArgument is a cursor: every begin
// needs its end, and the fields must be read in the order they were sent, or the next read meets
// the wrong type.
QList<Picture> pictures(const QVariant& value) {
    QList<Picture> result;
    const QDBusArgument argument = value.value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        Picture picture;
        argument.beginStructure();
        argument >> picture.width >> picture.height >> picture.bytes;
        argument.endStructure();
        result.append(picture);
    }
    argument.endArray();
    return result;
}

// One node of the menu tree; the root's children are the entries a user sees.
struct MenuEntry {
    int id = 0;
    QVariantMap properties;
    QList<MenuEntry> children;
};

// Reads an id, a property map and an array of children. Each child comes wrapped in a variant, so
// it is unwrapped before the recursive call; an entry with no children ends the recursion.
MenuEntry readEntry(const QDBusArgument& argument) {
    MenuEntry entry;
    argument.beginStructure();
    argument >> entry.id >> entry.properties;
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        entry.children.append(readEntry(child.variant().value<QDBusArgument>()));
    }
    argument.endArray();
    argument.endStructure();
    return entry;
}
} // namespace

// The host's side: org.kde.StatusNotifierWatcher on a bus connection of its own, recording who
// registered.
class TestWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
public:
    // connectToBus() with a name of its own opens a connection separate from the program's, so
    // registration and calls cross the bus as between two processes. The name is kept because
    // disconnectFromBus() asks for it.
    explicit TestWatcher(const QString& connectionName)
        : connection_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName)),
          name_(connectionName) {}
    ~TestWatcher() override { stop(); }

    // The object is exported before the service name is taken: the item may call as soon as the
    // name appears and must find the object there.
    bool start() {
        return connection_.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                                          QDBusConnection::ExportAllContents) &&
               connection_.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    }
    void stop() {
        if (!connection_.isConnected())
            return;
        // The name is given up explicitly, since disconnectFromBus() does not close the connection
        // while connection_ still refers to it. Losing the name's owner is how the item learns
        // that the watcher is gone.
        connection_.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
        connection_.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
        QDBusConnection::disconnectFromBus(name_);
    }

    // The tests call the item over this connection, in the place of a host.
    QDBusConnection connection() const { return connection_; }
    QStringList items() const { return items_; }
    // This object plays the host as well; an item told that there is none could take the desktop
    // for one without a tray.
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

public Q_SLOTS:
    // Keeps the string exactly as the caller sent it, repeats included, in order of arrival; the
    // tests use it as the bus name of the item.
    void RegisterStatusNotifierItem(const QString& service) {
        items_.append(service);
        Q_EMIT StatusNotifierItemRegistered(service);
    }
    // Exported so that a caller gets a normal reply instead of an unknown-method error.
    void RegisterStatusNotifierHost(const QString&) {}

Q_SIGNALS:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierItemUnregistered(const QString& service);
    void StatusNotifierHostRegistered();

private:
    QDBusConnection connection_;
    QString name_;
    QStringList items_;
};

// The cases run in the order they are declared and build on each other: the first needs a desktop
// without a tray, the second starts the watcher and fills service_, the following ones call the
// item under that name, and the last two replace the watcher and then drop it. A case moved, or
// run alone, may lack the state it expects.
class TestTrayHosts : public QObject {
    Q_OBJECT
public:
    TestTrayHosts(VTApp& app, VTDesktopPlugin& plugin, VTTestHome& home)
        : app_(app), plugin_(plugin), home_(home) {}

private Q_SLOTS:
    // A failure here makes Qt Test skip all the cases, so none of them runs without a display or a
    // started session.
    void initTestCase() {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "runs on a private X display");
        QString error;
        QVERIFY2(session_.start(&error), qPrintable(error));
    }

    void cleanupTestCase() {
        // The session ends while the watcher is still there; the other way round, the program
        // would answer the loss of its tray by opening its window again.
        session_.stop();
        watcher_.reset();
        trayer_.terminate();
        trayer_.waitForFinished(5000);
    }

    void noTrayShowsAWindowThatSaysWhy() {
        QTRY_VERIFY_WITH_TIMEOUT(visibleNamed(QStringLiteral("VTPanelWindow")), 20000);
        QWidget* window = VTDesktopSession::topLevelNamed(QStringLiteral("VTPanelWindow"));
        // A window with a frame and of plain Window type, not the frameless popup kind a tray
        // panel uses.
        QVERIFY(!(window->windowFlags() & Qt::FramelessWindowHint));
        QCOMPARE(window->windowType(), Qt::Window);
        // The label is found by its accessible name and its wording checked separately, as the two
        // come from different text keys.
        const auto* note = qobject_cast<QLabel*>(childNamed(window, VTLocalized::text("TRAY_WINDOW_NOTE")));
        QVERIFY(note);
        QCOMPARE(note->text(), VTLocalized::text("TRAY_NONE_NOTE"));
        QVERIFY(note->text().contains(QStringLiteral("AppIndicator")));
        // The panel's controls are in it.
        QVERIFY(childNamed(window, VTLocalized::text("PANEL_SKIP")));
        // Either there is no XEmbed icon object at all, or Qt itself reports that no tray could
        // take it.
        QVERIFY(QCoreApplication::instance()->findChildren<QSystemTrayIcon*>().isEmpty() ||
                !QSystemTrayIcon::isSystemTrayAvailable());
    }

    void aWatcherStartedLaterGetsTheItem() {
        watcher_ = std::make_unique<TestWatcher>(QStringLiteral("watcher-1"));
        QVERIFY(watcher_->start());
        QTRY_VERIFY_WITH_TIMEOUT(!watcher_->items().isEmpty(), 20000);
        // Kept for the later cases, which send their calls to this name.
        service_ = watcher_->items().first();
        // The item has to register by bus name; an object path in this place could not serve as
        // the destination of the calls below.
        QVERIFY2(service_.startsWith(QStringLiteral("org.kde.StatusNotifierItem-")), qPrintable(service_));
        // The icon moved to the tray: the ordinary window is gone, no XEmbed icon is made.
        QTRY_VERIFY_WITH_TIMEOUT(!visibleNamed(QStringLiteral("VTPanelWindow")), 20000);
        QVERIFY(QCoreApplication::instance()->findChildren<QSystemTrayIcon*>().isEmpty());
        // The property has the D-Bus type object path, not string, hence the detour over
        // QDBusObjectPath.
        QCOMPARE(itemProperty(watcher_->connection(), service_, QStringLiteral("Menu"))
                     .value<QDBusObjectPath>()
                     .path(),
                 QStringLiteral("/MenuBar"));
    }

    void thePicturesAreArgbInNetworkOrder() {
        const QList<Picture> list =
            pictures(itemProperty(watcher_->connection(), service_, QStringLiteral("IconPixmap")));
        QList<int> sizes;
        for (const Picture& picture : list) {
            QCOMPARE(picture.width, picture.height);
            // Four bytes a pixel with no padding between rows: 24 by 24 pixels make 2304 bytes.
            QCOMPARE(picture.bytes.size(), qsizetype(picture.width) * picture.height * 4);
            sizes.append(picture.width);
        }
        // The order counts as well: index 1 below is taken to be the 24 pixel picture.
        QCOMPARE(sizes, (QList<int>{22, 24, 32, 48}));
        // The top of the disc at 24 pixels: opaque dark ink, alpha first.
        const Picture& picture = list.at(1);
        // Row 6, column 12: (6 * 24 + 12) * 4 = byte 624. In network order the bytes are A, R, G,
        // B. Values left in little-endian order would start with blue, which is below 0x60 in dark
        // ink, so the check for 0xff would fail.
        const auto* pixel = reinterpret_cast<const uchar*>(picture.bytes.constData()) + (6 * 24 + 12) * 4;
        QCOMPARE(int(pixel[0]), 0xff);
        QVERIFY2(pixel[1] < 0x60 && pixel[2] < 0x60 && pixel[3] < 0x60, "dark ink in R, G, B");
        // A corner: transparent.
        QCOMPARE(int(uchar(picture.bytes.at(0))), 0);
    }

    void activateOpensThePanelAtThePointInsideTheScreen_data() {
        QTest::addColumn<bool>("nearRightEdge");
        QTest::newRow("at the point") << false;
        QTest::newRow("kept inside the screen") << true;
    }

    void activateOpensThePanelAtThePointInsideTheScreen() {
        QFETCH(bool, nearRightEdge);
        QWidget* panel = VTDesktopSession::topLevelNamed(QStringLiteral("VTPanel"));
        QVERIFY(panel);
        QVERIFY(!panel->isVisible());
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        // The second point leaves 5 columns up to the screen's edge, too few for the panel, so it
        // has to move left; at x = 100 it can open where it was asked to.
        const QPoint point = nearRightEdge ? QPoint(screen.right() - 4, 30) : QPoint(100, 30);
        QDBusMessage activate =
            QDBusMessage::createMethodCall(service_, kItemPath, kItemInterface, QStringLiteral("Activate"));
        activate << point.x() << point.y();
        QCOMPARE(callAndWait(watcher_->connection(), activate).type(), QDBusMessage::ReplyMessage);
        // The reply only says that the call was taken; the panel may appear later, so its state is
        // waited for.
        QTRY_VERIFY_WITH_TIMEOUT(panel->isVisible(), 10000);
        QTRY_VERIFY(screen.contains(panel->frameGeometry()));
        QVERIFY(panel->geometry().top() >= point.y());
        // right() is the last column inside a rectangle, so equal values mean flush with the edge.
        // In the other row the point (100, 30) gives a top left corner of (100, 31), one pixel
        // below the click.
        if (nearRightEdge)
            QCOMPARE(panel->geometry().right(), screen.right());
        else
            QCOMPARE(panel->geometry().topLeft(), QPoint(point.x(), point.y() + 1));
        // A second Activate closes it.
        QCOMPARE(callAndWait(watcher_->connection(), activate).type(), QDBusMessage::ReplyMessage);
        QTRY_VERIFY_WITH_TIMEOUT(!panel->isVisible(), 10000);
    }

    void theToolTipNamesTheSong() {
        VTControlCenter* center = session_.delegate()->center();
        // Until a song plays the title is empty, and an empty title would be found in any text.
        QTRY_VERIFY_WITH_TIMEOUT(!playingTitle(center).isEmpty(), 30000);
        const QString title = playingTitle(center);
        // Fetches the property anew on each try, since the tool tip may be filled in after the
        // song has started.
        const auto namesTheSong = [&] {
            const QDBusArgument tip =
                itemProperty(watcher_->connection(), service_, QStringLiteral("ToolTip"))
                    .value<QDBusArgument>();
            QString iconName, heading, text;
            tip.beginStructure();
            tip >> iconName;
            // The pictures are not needed, but they lie before heading and text in the structure
            // and must be read through to reach those.
            tip.beginArray();
            while (!tip.atEnd()) {
                Picture picture;
                tip.beginStructure();
                tip >> picture.width >> picture.height >> picture.bytes;
                tip.endStructure();
            }
            tip.endArray();
            tip >> heading >> text;
            tip.endStructure();
            // The text is markup, so the title is looked for in escaped form: "Rock & Roll"
            // appears as "Rock &amp; Roll".
            return text.contains(title.toHtmlEscaped());
        };
        QTRY_VERIFY_WITH_TIMEOUT(namesTheSong(), 20000);
    }

    void scrollChangesTheVolume_data() {
        QTest::addColumn<int>("delta");
        QTest::addColumn<double>("expected");
        // Hosts count differently: 120 is one notch in one, 1 is one step in the other, and both
        // move the volume by 0.05. From 0.5 the rows give 0.5 + 0.05 = 0.55, 0.5 - 0.05 = 0.45 and
        // 0.5 - 2 * 0.05 = 0.4.
        QTest::newRow("a Plasma notch up") << 120 << 0.55;
        QTest::newRow("a GTK step down") << -1 << 0.45;
        QTest::newRow("two Plasma notches down") << -240 << 0.4;
    }

    void scrollChangesTheVolume() {
        QFETCH(int, delta);
        QFETCH(double, expected);
        // Set again for each row, so that no row starts from the result of the one before.
        VTSettings::shared().setValue(VTSettingKeys::kVolume, 0.5);
        QDBusMessage scroll =
            QDBusMessage::createMethodCall(service_, kItemPath, kItemInterface, QStringLiteral("Scroll"));
        scroll << delta << QStringLiteral("vertical");
        QCOMPARE(callAndWait(watcher_->connection(), scroll).type(), QDBusMessage::ReplyMessage);
        // Sums of such fractions are not exact in a double, hence a tolerance instead of equality.
        QTRY_VERIFY(qAbs(VTSettings::shared().doubleForKey(VTSettingKeys::kVolume) - expected) < 1e-6);
    }

    void secondaryActivatePlaysOrPauses() {
        QWidget* panel = VTDesktopSession::topLevelNamed(QStringLiteral("VTPanel"));
        // The button is named after what a click would do: "pause" means that a song is playing.
        // The panel is closed here, but the search finds hidden widgets too.
        QTRY_VERIFY_WITH_TIMEOUT(childNamed(panel, VTLocalized::text("PANEL_PAUSE")), 20000);
        QDBusMessage middle = QDBusMessage::createMethodCall(service_, kItemPath, kItemInterface,
                                                             QStringLiteral("SecondaryActivate"));
        middle << 0 << 0;
        QCOMPARE(callAndWait(watcher_->connection(), middle).type(), QDBusMessage::ReplyMessage);
        QTRY_VERIFY_WITH_TIMEOUT(childNamed(panel, VTLocalized::text("PANEL_PLAY")), 20000);
        // A click while the sound still fades out is dropped by the controller; a person waits.
        QTRY_VERIFY_WITH_TIMEOUT(!session_.delegate()->center()->hasFadeTimer(), 20000);
        // The second call checks the way back and leaves the song playing for the cases that
        // follow.
        QCOMPARE(callAndWait(watcher_->connection(), middle).type(), QDBusMessage::ReplyMessage);
        QTRY_VERIFY_WITH_TIMEOUT(childNamed(panel, VTLocalized::text("PANEL_PAUSE")), 20000);
    }

    void theMenuIsExportedAndAClickRunsTheEntry() {
        QDBusMessage getLayout = QDBusMessage::createMethodCall(service_, QStringLiteral("/MenuBar"),
                                                                QStringLiteral("com.canonical.dbusmenu"),
                                                                QStringLiteral("GetLayout"));
        // Parent 0 is the root, depth -1 asks for all levels, and an empty list of names asks for
        // all properties.
        getLayout << 0 << -1 << QStringList();
        const QDBusMessage reply = callAndWait(watcher_->connection(), getLayout);
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        // A revision number, then the layout; only the second is read.
        QCOMPARE(reply.arguments().size(), 2);
        const MenuEntry root = readEntry(reply.arguments().at(1).value<QDBusArgument>());
        QStringList labels;
        // Stays -1 if no entry has the label. The root has id 0, so the check for a value above 0
        // also rules that out.
        int preferences = -1;
        bool separator = false;
        bool submenu = false;
        for (const MenuEntry& entry : root.children) {
            labels.append(entry.properties.value(QStringLiteral("label")).toString());
            if (entry.properties.value(QStringLiteral("type")).toString() == QLatin1String("separator"))
                separator = true;
            // The mark alone is not enough: the entry must also have brought its children along in
            // the same reply.
            if (entry.properties.value(QStringLiteral("children-display")).toString() ==
                QLatin1String("submenu"))
                submenu = !entry.children.isEmpty();
            if (labels.last() == VTLocalized::text("SHELL_MENU_PREFERENCES"))
                preferences = entry.id;
        }
        QVERIFY2(labels.contains(VTLocalized::text("SHELL_MENU_QUIT")), qPrintable(labels.join(u',')));
        QVERIFY(separator);
        QVERIFY2(submenu, "the help entries as a submenu");
        QVERIFY(preferences > 0);

        QDBusMessage click =
            QDBusMessage::createMethodCall(service_, QStringLiteral("/MenuBar"),
                                           QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"));
        // The arguments are id, event name, data and time stamp. The data must travel as a variant
        // and the time as an unsigned number, or the signature would not match the method's.
        click << preferences << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(QString()))
              << 0u;
        QCOMPARE(callAndWait(watcher_->connection(), click).type(), QDBusMessage::ReplyMessage);
        // The window is the proof that the click ran the entry; it is closed again so that later
        // cases start without it.
        QTRY_VERIFY_WITH_TIMEOUT(visibleNamed(QStringLiteral("VTPrefsPanel")), 20000);
        VTDesktopSession::topLevelNamed(QStringLiteral("VTPrefsPanel"))->close();
    }

    // GNOME Shell paints "-symbolic" theme icons in its bar's colour: there the item names one,
    // from a theme folder it wrote, and follows the panel's state.
    void onGnomeASymbolicThemeIconIsNamed() {
        // Set while the program is already running and before the panel opens, so the item has to
        // notice the desktop's name at its next change of state, not just at its start.
        qputenv("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
        QWidget* panel = VTDesktopSession::topLevelNamed(QStringLiteral("VTPanel"));
        QDBusMessage activate =
            QDBusMessage::createMethodCall(service_, kItemPath, kItemInterface, QStringLiteral("Activate"));
        activate << 100 << 30;
        QCOMPARE(callAndWait(watcher_->connection(), activate).type(), QDBusMessage::ReplyMessage);
        QTRY_VERIFY_WITH_TIMEOUT(panel->isVisible(), 10000);
        const auto iconName = [this] {
            return itemProperty(watcher_->connection(), service_, QStringLiteral("IconName")).toString();
        };
        // The open panel selects the "alt" picture; once it has closed, the name must go back to
        // the plain one.
        QTRY_COMPARE_WITH_TIMEOUT(iconName(), QStringLiteral("vantle-status-alt-symbolic"), 10000);
        const QString folder =
            itemProperty(watcher_->connection(), service_, QStringLiteral("IconThemePath")).toString();
        // The files must lie both directly in the folder and below hicolor, and the one for
        // another state must be there as well, although it is not shown now.
        QVERIFY(QFileInfo(folder + QStringLiteral("/vantle-status-alt-symbolic.svg")).isFile());
        QVERIFY(
            QFileInfo(folder + QStringLiteral("/hicolor/scalable/status/vantle-status-mixed-symbolic.svg"))
                .isFile());
        QCOMPARE(callAndWait(watcher_->connection(), activate).type(), QDBusMessage::ReplyMessage);
        QTRY_VERIFY_WITH_TIMEOUT(!panel->isVisible(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(iconName(), QStringLiteral("vantle-status-symbolic"), 10000);
        qunsetenv("XDG_CURRENT_DESKTOP");
    }

    void aRestartedWatcherGetsTheItemAgain() {
        // Gives up the service name before the next watcher asks for it. The new one starts with
        // an empty list, so finding service_ in it proves a second registration, under the same
        // name as before.
        watcher_.reset();
        watcher_ = std::make_unique<TestWatcher>(QStringLiteral("watcher-2"));
        QVERIFY(watcher_->start());
        QTRY_VERIFY_WITH_TIMEOUT(watcher_->items().contains(service_), 20000);
        QVERIFY(!visibleNamed(QStringLiteral("VTPanelWindow")));
    }

    void withoutTheWatcherTheIconDocksInALateXEmbedTray() {
        watcher_.reset();
        // No tray for a moment: the window comes back.
        QTRY_VERIFY_WITH_TIMEOUT(visibleNamed(QStringLiteral("VTPanelWindow")), 20000);
        trayer_.start(QStringLiteral("trayer"),
                      {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                       QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                       QStringLiteral("--height"), QStringLiteral("24")});
        QVERIFY2(trayer_.waitForStarted(10000), "trayer runs");
        // No such object existed while the watcher was there, so this one was made for the new
        // tray.
        QTRY_VERIFY_WITH_TIMEOUT(QCoreApplication::instance()->findChildren<QSystemTrayIcon*>().size() == 1,
                                 20000);
        QSystemTrayIcon* icon = QCoreApplication::instance()->findChildren<QSystemTrayIcon*>().first();
        // An icon that no tray has taken has an empty geometry; a real rectangle shows that it is
        // docked.
        QTRY_VERIFY_WITH_TIMEOUT(!icon->geometry().isEmpty(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!visibleNamed(QStringLiteral("VTPanelWindow")), 20000);
    }

private:
    VTApp& app_;
    VTDesktopPlugin& plugin_;
    VTTestHome& home_;
    QProcess trayer_;
    std::unique_ptr<TestWatcher> watcher_;
    // Bus name of the item, empty until the watcher has received its first registration.
    QString service_;
    // Declared after the three references because its initializer uses them, and members are
    // initialized in order of declaration. It is also destroyed first, before the watcher and the
    // tray process.
    VTDesktopSession session_{app_, plugin_, home_};
};

int main(int argc, char** argv) {
    return VTDesktopSession::run<TestTrayHosts>(argc, argv);
}

#include "test_tray_hosts.moc"
