// The panel wired to the real playback controller (fake media player, scripted service): the
// start-up plays the default channel through the channel menu, end to end.

#include "VTChannelCatalogueServer.h"
#include "VTFakeMediaPlayer.h"
#include "VTFakeNotifier.h"
#include "VTFakeRecorder.h"
#include "VTTestHome.h"

#include "account/VTAuthHelper.h"
#include "base/VTConfig.h"
#include "base/VTSettings.h"
#include "panel/VTPanelView.h"
#include "panel/VTPanelWindowController.h"
#include "playback/VTControlCenter.h"

#include <QBuffer>
#include <QTest>

#include <mutex>
#include <thread>

namespace {
// Runs the start-up from end to end with the real panel and playback controllers, while the media
// player, notifier and recorder are fakes and the songs come from a scripted local server. A
// second thread asks for the default channel, the panel picks channel 1, the playlist is fetched
// and its song reaches the view. A menu choice then moves playback to channel 7. The constant
// serves both as the time stamp of the cached channel list and as the menus' clock, so the cache
// has no age.
constexpr double kNow = 1000.0;
// Used both to script the answer and to look up the requests that came in, so the two can't drift
// apart.
const QString kPlaylist = QStringLiteral("/j/mine/playlist");
using Catalogue = VTChannelCatalogueServer;

// Keeps what the panel showed; the calls arrive on the main thread.
class SongView : public VTPanelView {
public:
    QStringList songs;
    // Starts as true, so that finding it false later proves that the panel ended the loading
    // state.
    bool loading = true;
    int channelMenuUpdates = 0;

    void setPlaying(bool) override {}
    void setRated(bool) override {}
    void setRateButtonEnabled(bool) override {}
    void setBanButtonEnabled(bool) override {}
    // Joins the three fields into one entry. A single list comparison then checks the title,
    // artist and album, and also that the song was shown only once.
    void setPlayingInfo(const QString& title, const QString& artist, const QString& album) override {
        songs << title + QStringLiteral(" / ") + artist + QStringLiteral(" / ") + album;
    }
    void setAlbumImage(const VTImageData&) override {}
    void setCoverHidden(bool) override {}
    void setAccount(const VTImageData&, const QString&, bool) override {}
    void setLoadingIndicatorVisible(bool visible) override { loading = visible; }
    void setIndicateString(const QString&, bool) override {}
    void setChannelMenus(const VTPopUpMenuSnapshot&) override { ++channelMenuUpdates; }
    void setSpecialMode(bool) override {}
    void setPanelOpen(bool) override {}
    void showPreferencesAtIndex(int) override {}
    void showRecordBrowser() override {}
    void showAlbumWindow() override {}
    void quitApplication() override {}
};
} // namespace

class TestPanelPlayback : public QObject {
    Q_OBJECT

private:
    VTTestHome home_;

private Q_SLOTS:
    void fireToPlayDefaultStartsChannelOneThroughTheMenu() {
        VTChannelCatalogueServer server;
        VTConfig::setCurrent(server.config());
        // The account helper is shared by the whole process. Without an account the default has to
        // be a public channel.
        VTAuthHelper::sharedHelper().logout();
        VTSettings::shared().registerDefaults(
            {{QStringLiteral("musicQuality"), 64}, {QStringLiteral("volume"), 1.0}});

        // Channel 1 is the expected default, and channel 7 is there for the choice made at the
        // end.
        const QVariantList publicList = {
            Catalogue::group(QStringLiteral("语言"), {Catalogue::channel(1, QStringLiteral("华语")),
                                                      Catalogue::channel(7, QStringLiteral("摇滚"))})};
        QVERIFY(Catalogue::writeCache(home_.dataFolder(), publicList, {}, kNow));

        QImage cover(4, 4, QImage::Format_RGB32);
        cover.fill(Qt::red);
        QByteArray coverBytes;
        // The buffer writes straight into coverBytes, which holds the finished picture once save()
        // returns.
        QBuffer buffer(&coverBytes);
        buffer.open(QIODevice::WriteOnly);
        cover.save(&buffer, "PNG");
        server.answer(QStringLiteral("/cover.jpg"), VTScriptedAnswer::json(coverBytes));
        // Both addresses in the song lead back to the local server. The sid of 101 is what the
        // recorder is checked for later.
        const QByteArray song =
            "{\"r\":0,\"song\":[{\"subtype\":\"\",\"title\":\"Song One\",\"artist\":\"Artist\","
            "\"albumtitle\":\"Album\",\"url\":\"" +
            server.baseUrl().toUtf8() + "/one.mp3\",\"picture\":\"" + server.baseUrl().toUtf8() +
            "/cover.jpg\",\"like\":0,\"aid\":\"11\",\"sid\":\"101\",\"ssid\":\"a1b2\","
            "\"length\":200,\"album\":\"/subject/11/\"}]}";
        // The answer must be in place before the start-up thread runs, because that thread sets
        // off the first request.
        server.answer(kPlaylist, VTScriptedAnswer::json(song));

        VTPanelWindowController panel;
        panel.popupMenuController()->setClock([] { return kNow; });
        SongView view;
        panel.setView(&view);
        VTFakeNotifier notifier;
        VTFakeRecorder recorder;
        // Only a look at the player: the factory hands ownership to its caller. The mutex is there
        // because the factory may run on a thread other than the one reading this pointer.
        VTFakeMediaPlayer* player = nullptr;
        std::mutex playerMutex;
        auto factory = [&](VTMediaItemPtr first) -> std::unique_ptr<VTMediaPlayer> {
            auto created = std::make_unique<VTFakeMediaPlayer>(std::move(first), nullptr);
            std::lock_guard lock(playerMutex);
            player = created.get();
            return created;
        };
        VTPlaybackTimings timings;
        // Short steps keep the fades from slowing the test down.
        timings.fadeIntervalMs = 5;
        timings.exitFadeStepMs = 1;
        // Declared after the panel, the notifier and the recorder, so it is destroyed before the
        // objects it points to.
        VTControlCenter control(
            &panel, &notifier, &recorder, factory, nullptr, [] { return QString(); }, [](const QString&) {},
            timings);
        // Closes the loop between the two: the control centre already has the panel, and now the
        // panel can pass channel choices to it. This must come before the start-up thread runs.
        panel.setDelegate(&control);

        // The start-up thread: no launch link, so the panel plays the default channel.
        std::thread startup([&] { control.fireToPlayDefault(); });
        // The main thread is blocked here and handles no events, so fireToPlayDefault has to
        // return without waiting for the main event loop.
        startup.join();

        QVERIFY(server.waitForRequests(kPlaylist, 1));
        const VTRecordedRequest first = server.requestsFor(kPlaylist).first();
        QCOMPARE(first.query().queryItemValue(QStringLiteral("type")), QStringLiteral("n"));
        QCOMPARE(first.query().queryItemValue(QStringLiteral("channel")), QStringLiteral("1"));
        // The channel is checked in each place that keeps it: the playback side, the menu's
        // current ID, the mark on the menu item and the saved setting.
        QCOMPARE(control.channel(), QStringLiteral("1"));
        QCOMPARE(panel.popupMenuController()->currentChannelID(), 1);
        QCOMPARE(panel.popupMenuController()->publicMenu()->itemWithTag(1)->state(), VTMenuItemState::On);
        QCOMPARE(VTSettings::shared().integerForKey(QStringLiteral("channel")), 1);

        // The song plays and reaches the panel, which leaves its loading state.
        QTRY_COMPARE(view.songs, QStringList{QStringLiteral("Song One / Artist / Album")});
        QVERIFY(!view.loading);
        QVERIFY(panel.popupMenuController()->mainButton().enabled);
        // Polled, since the record may arrive later than the song's text in the view.
        QTRY_COMPARE(recorder.sids(), QStringList{QStringLiteral("101")});
        {
            std::lock_guard lock(playerMutex);
            QVERIFY(player);
            QCOMPARE(player->rate(), 1.0f);
        }

        // A channel chosen in the menu restarts the playlist on that channel.
        panel.popupMenuController()->changeChannelAction(
            panel.popupMenuController()->publicMenu()->itemWithTag(7));
        // The count covers the whole test, so 2 means one further request, found at position 1.
        QVERIFY(server.waitForRequests(kPlaylist, 2));
        QCOMPARE(server.requestsFor(kPlaylist).at(1).query().queryItemValue(QStringLiteral("channel")),
                 QStringLiteral("7"));
        QCOMPARE(panel.popupMenuController()->currentChannelID(), 7);
        // Ends playback while the panel, the fakes and the server are all still alive.
        control.stopForExit();
    }
};

// Creates a core application without a GUI. The test has no widgets, and QImage doesn't need one.
QTEST_GUILESS_MAIN(TestPanelPlayback)
#include "test_panel_playback.moc"
