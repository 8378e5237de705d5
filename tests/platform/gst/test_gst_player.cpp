// The GStreamer player against real MP3 streams from a local server, played to the fake sink in
// real time ("fakesink sync=true").

#include "platform/gst/VTGstMediaPlayer.h"

#include "base/VTErrorLog.h"
#include "base/VTSettings.h"

#include "VTTestAudio.h"
#include "VTTestHome.h"
#include "VTTestServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gst/gst.h>

#include <cstring>
#include <mutex>
#include <set>
#include <thread>

namespace {

// Keeps the statuses in the order they arrive. Tests compare the whole list, so a repeated,
// missing or late report fails them as much as a wrong one.
class RecordingItem : public VTMediaItem {
public:
    using VTMediaItem::VTMediaItem;
    QList<int> statuses;
    // Stays false once a single report has come on another thread, because each new check is
    // and-ed with the old value.
    bool allOnMainThread = true;

protected:
    void statusDidChange(int status) override {
        statuses.append(status);
        allOnMainThread =
            allOnMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
    }
};

using RecordingItemPtr = std::shared_ptr<RecordingItem>;

// What a test song is encoded from. The same `seconds` is later the expected duration and end
// position, so the encoding and the checks cannot drift apart.
struct Song {
    QString path;
    double seconds;
    int kbps;
};
const Song kSongA{QStringLiteral("/a.mp3"), 2.5, 128};
const Song kSongB{QStringLiteral("/b.mp3"), 2.0, 64};
// Long enough that a test can pause in it, seek to 4.5 s or break it a quarter in (1.5 s) well
// before its natural end.
const Song kLongSong{QStringLiteral("/long.mp3"), 6.0, 128};

// Set on players by makePlayer(). It is well below the 5 s that QTRY_ macros wait by default, and
// the waits that depend on a time-out are computed from it.
constexpr int kTestNetworkTimeoutMs = 1500;

// The body is empty when the song could not be encoded; initTestCase() checks for that before the
// answer is served.
VTScriptedAnswer mp3Answer(const Song& song) {
    VTScriptedAnswer answer;
    answer.body = VTTestAudio::mp3(song.seconds, song.kbps);
    answer.contentType = "audio/mpeg";
    return answer;
}

// A second of tone encoded by gst-launch-1.0 (in a child process, so the encoders stay out of this
// one) through `chain`, e.g. "vorbisenc ! oggmux"; empty when the encoder cannot run.
QByteArray encodedTone(const QString& chain, const QString& folder) {
    const QString launcher = QStandardPaths::findExecutable(QStringLiteral("gst-launch-1.0"));
    if (launcher.isEmpty())
        return {};
    // Numbers the files, since the rows of a data table share one folder: the first call writes
    // clip-1, the next clip-2.
    static int serial = 0;
    const QString file = QStringLiteral("%1/clip-%2").arg(folder).arg(++serial);
    // 100 buffers of 441 samples are 44100 samples, which at 44100 Hz is exactly 1 s. audioconvert
    // and audioresample let the encoder in `chain` take another sample format or rate if it does
    // not accept this one.
    const QString pipeline = QStringLiteral("audiotestsrc num-buffers=100 samplesperbuffer=441 volume=0.2 ! "
                                            "audio/x-raw,rate=44100,channels=2 ! audioconvert ! "
                                            "audioresample ! %1 ! filesink location=%2")
                                 .arg(chain, file);
    QProcess gst;
    gst.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The pipeline is split into separate arguments and no shell is involved, so the "!" between
    // elements needs no quoting.
    gst.start(launcher, QStringList{QStringLiteral("-q")} + QProcess::splitCommand(pipeline));
    // Also false when the program could not be started. A child still running after 60 s counts as
    // a failure, and the destructor of `gst` kills it on return.
    if (!gst.waitForFinished(60000) || gst.exitCode() != 0)
        return {};
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The same for a video or a picture: `source` is the whole pipeline up to the file sink.
QByteArray encodedPicture(const QString& source, const QString& folder) {
    // An empty path is not checked for here: start() then fails, waitForFinished() returns false,
    // and the result is empty as in encodedTone().
    const QString launcher = QStandardPaths::findExecutable(QStringLiteral("gst-launch-1.0"));
    // Counts apart from the one in encodedTone(); the different file prefix keeps the two from
    // overwriting each other in a shared folder.
    static int serial = 0;
    const QString file = QStringLiteral("%1/picture-%2").arg(folder).arg(++serial);
    QProcess gst;
    gst.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    gst.start(launcher, QStringList{QStringLiteral("-q")} +
                            QProcess::splitCommand(source + QStringLiteral(" ! filesink location=") + file));
    if (!gst.waitForFinished(60000) || gst.exitCode() != 0)
        return {};
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An H.264 elementary stream as far as type finding goes: sequence and picture parameter sets,
// then an IDR slice and plain slices, repeated (no encoder for it is installed here).
QByteArray h264Stream() {
    const QByteArray sps = QByteArray::fromHex("0000000167"
                                               "42c01ed900a047fec8");
    const QByteArray pps = QByteArray::fromHex("0000000168ce3c80");
    // The filler bytes here and in `slice` are non-zero, so the filler cannot be mistaken for the
    // start code of another unit.
    const QByteArray idr = QByteArray::fromHex("00000001658884") + QByteArray(200, '\x5a');
    const QByteArray slice = QByteArray::fromHex("00000001419a02") + QByteArray(200, '\x3c');
    QByteArray stream;
    // One round is 14 + 8 + 4 * 207 = 850 bytes, so 20 rounds give 17000 bytes with the same unit
    // order repeating.
    for (int i = 0; i < 20; ++i)
        stream += sps + pps + idr + slice + slice + slice;
    return stream;
}

// Bytes of no known type, as the demo station sends for a song that does not decode: every byte
// has its high bit set and none is 0xFF.
QByteArray noise() {
    QByteArray bytes(48 * 1024, '\0');
    // A xorshift generator with a fixed seed, so each run sends the same bytes. The seed must not
    // be 0, from which the three shifts below would yield nothing but 0.
    quint32 x = 2463534242u;
    for (char& c : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // x % 0x7f is 0 to 126, so the byte lies between 0x80 and 0xFE. Without 0xFF there can be
        // no MPEG audio frame sync, which starts with that byte, and so nothing that looks like an
        // MP3 frame.
        c = static_cast<char>(0x80 | (x % 0x7f));
    }
    return bytes;
}

// The names of the GStreamer plugins this process has loaded.
QSet<QString> loadedPlugins() {
    QSet<QString> names;
    // The registry also lists plugins it merely knows of, hence the test for loaded ones below.
    // The list holds a reference to each plugin; the names are copied into QStrings before
    // gst_plugin_list_free() drops those references.
    GList* plugins = gst_registry_get_plugin_list(gst_registry_get());
    for (GList* at = plugins; at; at = at->next)
        if (gst_plugin_is_loaded(GST_PLUGIN(at->data)))
            names.insert(QString::fromUtf8(gst_plugin_get_name(GST_PLUGIN(at->data))));
    gst_plugin_list_free(plugins);
    return names;
}

// The factories of the elements made inside a pipeline while it is watched.
class ElementWatch {
public:
    // The signal also covers bins nested in the pipeline, which is where playbin puts its
    // decoders. `this` is handed over as plain user data, so the watch must stay at one address
    // until its destructor disconnects the handler.
    explicit ElementWatch(GstElement* pipeline) : pipeline_(pipeline) {
        handler_ = g_signal_connect(pipeline, "deep-element-added", G_CALLBACK(&ElementWatch::added), this);
    }
    // No reference to the pipeline is held, so the player must outlive the watch. In the tests it
    // does: the watch is a local of the test function, and cleanup() drops the player after that
    // function has returned.
    ~ElementWatch() { g_signal_handler_disconnect(pipeline_, handler_); }
    QStringList decoders() const {
        // Returns a copy made under the lock, because a streaming thread may be appending at the
        // same moment.
        std::lock_guard lock(mutex_);
        return decoders_;
    }

private:
    // Runs on whichever thread adds the element, often a streaming thread, hence the mutex. Only
    // decoders are kept: the class is matched as a substring, so "Codec/Decoder/Audio" and
    // "Codec/Decoder/Video" both count, while demuxers and parsers do not. An element without a
    // factory gets the class "" and is passed over before its factory name is read.
    static void added(GstBin*, GstBin*, GstElement* element, gpointer self) {
        GstElementFactory* factory = gst_element_get_factory(element);
        const gchar* klass =
            factory ? gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS) : "";
        if (!klass || !std::strstr(klass, "Codec/Decoder"))
            return;
        auto* watch = static_cast<ElementWatch*>(self);
        std::lock_guard lock(watch->mutex_);
        watch->decoders_.append(QString::fromUtf8(GST_OBJECT_NAME(factory)));
    }

    GstElement* pipeline_;
    gulong handler_ = 0;
    mutable std::mutex mutex_;
    QStringList decoders_;
};

} // namespace

// Lets an answer travel through a QTest data column, as failsOnceAndStops_data() needs. It has to
// stand at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(VTScriptedAnswer)

class TestGstPlayer : public QObject {
    Q_OBJECT

    VTTestHome home;
    // Shared by the tests of this class. The songs registered in initTestCase() are not registered
    // again; init() clears only the recorded requests.
    VTTestServer server;
    QTemporaryDir media; // encoded clips
    // The rates the observer has been told, in order. Reports are queued, so this list lags behind
    // player->rate() until the event loop has run.
    QList<float> rates;
    std::unique_ptr<VTGstMediaPlayer> player;

    // The base URL is put in front without a separator, so `path` has to bring its own leading
    // slash.
    RecordingItemPtr itemFor(const QString& path) const {
        return std::make_shared<RecordingItem>(QUrl(server.baseUrl() + path));
    }

    // The player is given its first item on construction and begins loading it without play():
    // several tests wait for StatusReadyToPlay with no play() before it. `rates` is not cleared
    // here, that is left to init().
    void makePlayer(const RecordingItemPtr& first) {
        player = std::make_unique<VTGstMediaPlayer>(first);
        player->setNetworkTimeout(kTestNetworkTimeoutMs);
        player->setRateObserver([this](float rate) { rates.append(rate); });
    }

    // Waits until the current item has stopped at its end.
    bool waitForEnd(int timeoutMs) {
        // Two conditions are needed. After a second play() the last report is still the old 0.0
        // until the queued 1.0 arrives, but rate() is 1.0 already, so the old end is not taken for
        // the new one. qWait() runs the event loop that delivers the reports. A failed item also
        // stops at rate 0, so callers check the statuses as well.
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            QTest::qWait(20);
            if (!rates.isEmpty() && rates.last() == 0.0f && player->rate() == 0.0f)
                return true;
        }
        return false;
    }

private Q_SLOTS:
    void initTestCase() {
        // MP3 through mpg123, as the program ranks it: libav, which would win the tie, stays
        // unloaded until a stream needs it (before the AAC row below, which does).
        qputenv("GST_PLUGIN_FEATURE_RANK", "mpg123audiodec:256");
        // A failed check here makes QTest skip the tests of the class, rather than let each one
        // time out on an empty song.
        for (const Song& song : {kSongA, kSongB, kLongSong}) {
            const VTScriptedAnswer answer = mp3Answer(song);
            QVERIFY2(!answer.body.isEmpty(), "the MP3 encoder must be available");
            server.answer(song.path, answer);
        }
    }

    void init() {
        home.reset();
        // Failures are logged: a failing test shows why the player gave up.
        VTSettings::shared().setValue(QStringLiteral("enableLog"), 1);
        VTErrorLog::sharedErrorLog();
        // The members outlive a single test, so reports from the one before must not count in this
        // one.
        rates.clear();
        server.clearRequests();
    }

    // QTest calls this after a failed test too, so a player left running by an early return cannot
    // report into the next test.
    void cleanup() { player.reset(); }

    // Follows two songs through one player. The statuses and rates are compared as complete lists,
    // so the check for each song also proves that nothing extra was reported for the other.
    void playsSongsToTheirEndsAndRestsThere() {
        auto first = itemFor(kSongA.path);
        makePlayer(first);
        player->play();
        QCOMPARE(player->rate(), 1.0f);
        QTRY_COMPARE(first->statuses, QList<int>{VTMediaItem::StatusReadyToPlay});
        // Retried, because the duration need not be final at the moment of the ready report. The
        // tolerance allows for MP3 being made of whole frames, which can leave the encoded song
        // slightly longer than asked.
        QTRY_VERIFY2(std::abs(first->duration() - kSongA.seconds) < 0.15,
                     qPrintable(QString::number(first->duration())));
        QVERIFY(waitForEnd(8000));
        QCOMPARE(rates, (QList<float>{1.0f, 0.0f}));
        QVERIFY2(std::abs(player->currentTime() - first->duration()) < 0.15,
                 qPrintable(QString::number(player->currentTime())));
        // It rests at the end: no advance, no new item, no further report.
        const double end = player->currentTime();
        // Gives a stray report or an unwanted restart 400 ms of event loop to show up before the
        // checks below.
        QTest::qWait(400);
        QCOMPARE(player->currentTime(), end);
        QCOMPARE(player->currentItem(), first);
        QCOMPARE(rates.size(), 2);
        QCOMPARE(first->statuses, QList<int>{VTMediaItem::StatusReadyToPlay});
        QVERIFY(first->allOnMainThread);

        // The next song, as the controller plays it: replace, then play.
        auto second = itemFor(kSongB.path);
        player->replaceCurrentItem(second);
        // Must hold at once, before the new song has loaded: the end position of the first song
        // may not shine through.
        QCOMPARE(player->currentTime(), 0.0);
        player->play();
        QTRY_COMPARE(second->statuses, QList<int>{VTMediaItem::StatusReadyToPlay});
        QVERIFY(waitForEnd(8000));
        QCOMPARE(rates, (QList<float>{1.0f, 0.0f, 1.0f, 0.0f}));
        QVERIFY(std::abs(player->currentTime() - kSongB.seconds) < 0.15);
        QCOMPARE(first->statuses, QList<int>{VTMediaItem::StatusReadyToPlay});

        const QList<VTRecordedRequest> requests = server.requests();
        QVERIFY(!requests.isEmpty());
        // Looks at each request, since a player may fetch one song in several; the version is
        // joined to the expected text at compile time.
        for (const VTRecordedRequest& request : requests)
            QCOMPARE(request.header("User-Agent"), QByteArray("Vantle/" VANTLE_VERSION));
    }

    // What the service may send instead of a song: each fails as a load error, and nothing is
    // loaded to decode it (no picture, text or video decoder; libav's type finders once mapped
    // some 30 MiB of codec libraries for a stream of no known type).
    void refusesWhatIsNotAudio_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        // Plugins the failed load may load: demuxers of containers that could have held audio.
        QTest::addColumn<QStringList>("mayLoad");
        QVERIFY(media.isValid());
        const QString folder = media.path();
        QTest::newRow("plain text")
            << QByteArray("Hello, this is a plain text answer with nothing to hear.\n").repeated(100)
            << QByteArray("text/plain") << QStringList{};
        // Labelled as audio, as is the H.264 row below, so the refusal has to come from the
        // content and cannot rest on the content type.
        QTest::newRow("error page") << QByteArray(
                                           "<!DOCTYPE html>\n<html><head><title>Unavailable</title></head>"
                                           "<body>The service is unavailable.</body></html>\n")
                                    << QByteArray("audio/mpeg") << QStringList{};
        QTest::newRow("SVG picture")
            << QByteArray("<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
                          "width=\"64\" height=\"64\"><rect width=\"64\" height=\"64\" "
                          "fill=\"red\"/></svg>\n")
            << QByteArray("image/svg+xml") << QStringList{};
        const QByteArray png = encodedPicture(
            QStringLiteral("videotestsrc num-buffers=1 ! video/x-raw,width=64,height=64 ! pngenc"), folder);
        QVERIFY2(!png.isEmpty(), "the PNG encoder must be available");
        QTest::newRow("PNG picture") << png << QByteArray("image/png") << QStringList{};
        QTest::newRow("H.264 stream") << h264Stream() << QByteArray("audio/mpeg") << QStringList{};
        const QByteArray mp4 = encodedPicture(
            QStringLiteral(
                "videotestsrc num-buffers=20 ! video/x-raw,width=64,height=64 ! avenc_mpeg4 ! mp4mux"),
            folder);
        QVERIFY2(!mp4.isEmpty(), "the MPEG-4 video encoder must be available");
        // The container has to be opened before it can be known that it holds no audio track, so
        // its demuxer is the one plugin allowed here.
        QTest::newRow("MP4 file of video only") << mp4 << QByteArray("video/mp4") << QStringList{"isomp4"};
        QTest::newRow("bytes of no known type") << noise() << QByteArray("audio/mpeg") << QStringList{};
    }
    void refusesWhatIsNotAudio() {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(QStringList, mayLoad);
        VTScriptedAnswer answer;
        answer.body = body;
        answer.contentType = contentType;
        // Replaces the answer of the previous row, as the rows share this path.
        server.answer(QStringLiteral("/other"), answer);
        // A song first, so what every stream needs is loaded already.
        auto song = itemFor(kSongA.path);
        makePlayer(song);
        QTRY_COMPARE(song->statuses, QList<int>{VTMediaItem::StatusReadyToPlay});
        // Taken only once the song is ready. Earlier, the source, the MP3 decoder and the sink
        // would be counted as loaded on behalf of the refused body.
        const QSet<QString> before = loadedPlugins();

        // Attached after the first song has its decoder, so that decoder is not recorded and the
        // list must stay empty for the refused item.
        ElementWatch watch(player->pipeline());
        auto other = itemFor(QStringLiteral("/other"));
        player->replaceCurrentItem(other);
        player->play();
        QTRY_COMPARE(other->statuses, QList<int>{VTMediaItem::StatusFailed});
        QCOMPARE(player->rate(), 0.0f);
        QVERIFY2(watch.decoders().isEmpty(), qPrintable(watch.decoders().join(QLatin1Char(' '))));
        // What remains after the subtraction was loaded during the refused load. The allowed
        // demuxers are then taken out, and a failure prints the names of the rest.
        QSet<QString> added = loadedPlugins() - before;
        for (const QString& plugin : mayLoad)
            added.remove(plugin);
        QVERIFY2(added.isEmpty(), qPrintable(QStringList(added.begin(), added.end()).join(QLatin1Char(' '))));

        // The next song plays.
        auto next = itemFor(kSongB.path);
        player->replaceCurrentItem(next);
        player->play();
        QTRY_COMPARE(next->statuses, QList<int>{VTMediaItem::StatusReadyToPlay});
        QTRY_VERIFY(player->currentTime() > 0.2);
    }

    // The kinds of audio a station may stream decode and play to their ends.
    void playsEveryAudioKind_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QVERIFY(media.isValid());
        const QString folder = media.path();
        const struct {
            const char* name;
            const char* chain;
            const char* type;
        } kinds[] = {
            {"MP3 with an ID3v2 tag", "lamemp3enc ! id3v2mux", "audio/mpeg"},
            {"AAC in MP4", "avenc_aac ! mp4mux", "audio/mp4"},
            {"Vorbis in Ogg", "vorbisenc ! oggmux", "audio/ogg"},
            {"Opus in Ogg", "opusenc ! oggmux", "audio/ogg"},
            {"FLAC", "flacenc", "audio/flac"},
            {"WAV", "wavenc", "audio/wav"},
        };
        // Encodes in the data function, so a missing encoder is reported by its chain and not as a
        // player that fails to play.
        for (const auto& kind : kinds) {
            const QByteArray body = encodedTone(QString::fromLatin1(kind.chain), folder);
            QVERIFY2(!body.isEmpty(), kind.chain);
            QTest::newRow(kind.name) << body << QByteArray(kind.type);
        }
    }
    void playsEveryAudioKind() {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        VTScriptedAnswer answer;
        answer.body = body;
        answer.contentType = contentType;
        server.answer(QStringLiteral("/song"), answer);
        auto item = itemFor(QStringLiteral("/song"));
        makePlayer(item);
        player->play();
        QTRY_COMPARE(item->statuses, QList<int>{VTMediaItem::StatusReadyToPlay});
        // The clip lasts 1 s, so this shows that sound is really advancing and that the item did
        // not jump straight to its end.
        QTRY_VERIFY(player->currentTime() > 0.5);
        QVERIFY(waitForEnd(6000));
        // Checked again after the end, because a decoding error midway would also stop the player
        // and satisfy waitForEnd().
        QCOMPARE(item->statuses, QList<int>{VTMediaItem::StatusReadyToPlay});
    }

    // Separates the two views of the rate: rate() answers at once, while the observer hears of a
    // change only when the event loop runs. Checks made without a QTRY_ macro between them see the
    // state before delivery.
    void rateChangesAtOnceAndIsObservedQueued() {
        makePlayer(itemFor(kLongSong.path));
        player->play();
        QCOMPARE(player->rate(), 1.0f);
        player->play(); // no change, no report
        QVERIFY(rates.isEmpty());
        QTRY_COMPARE(rates, QList<float>{1.0f});
        player->pause();
        QCOMPARE(player->rate(), 0.0f);
        QVERIFY(rates.size() == 1);
        // Two changes within one pass of the event loop must arrive as two reports, 1.0 then 0.0,
        // and not be merged into none because the rate ended where it began.
        player->play();
        player->pause();
        QTRY_COMPARE(rates, (QList<float>{1.0f, 0.0f, 1.0f, 0.0f}));
        // After the observer is removed a rate change has nobody to tell, so the count stays at 4
        // although play() sets the rate to 1.0 again.
        player->setRateObserver({});
        player->play();
        QTest::qWait(100);
        QCOMPARE(rates.size(), 4);
    }

    void pauseHoldsThePositionAndPlayResumes() {
        auto item = itemFor(kLongSong.path);
        makePlayer(item);
        player->play();
        QTRY_VERIFY(player->currentTime() > 0.6);
        player->pause();
        // The pipeline pauses asynchronously, after rate() is already 0. A position read before
        // this point could still move and spoil the comparison below.
        QTRY_VERIFY(player->isPipelinePaused());
        const double paused = player->currentTime();
        QTest::qWait(600);
        // A clock that ran on would have added 0.6 s in this time, far beyond the 0.05 s allowed.
        QVERIFY(std::abs(player->currentTime() - paused) < 0.05);
        player->play();
        QTRY_VERIFY(player->currentTime() > paused + 0.4);
        QCOMPARE(item->statuses, QList<int>{VTMediaItem::StatusReadyToPlay});
    }

    void failsOnceAndStops_data() {
        QTest::addColumn<VTScriptedAnswer>("answer");
        QTest::addColumn<bool>("whilePlaying"); // the song has begun playing before it fails
        // Paced at twice the bit rate, so the song is playing when the fault comes a quarter in.
        VTScriptedAnswer whole = mp3Answer(kLongSong);
        // 2 * 128 * 1000 / 8 = 32000 bytes per second. The 6 s song is about 96000 bytes, so the
        // quarter of about 24000 arrives in some 0.75 s and holds 1.5 s of audio: playback has
        // begun before the data ends.
        whole.bytesPerSecond = 2 * kLongSong.kbps * 1000 / 8;
        const int quarter = static_cast<int>(whole.body.size() / 4);

        VTScriptedAnswer notFound;
        notFound.status = 404;
        notFound.body = "not found";
        QTest::newRow("not found") << notFound << false;

        VTScriptedAnswer notAudio;
        notAudio.body = QByteArray(20000, 'x');
        notAudio.contentType = "text/html";
        QTest::newRow("not audio") << notAudio << false;

        VTScriptedAnswer dropped = whole;
        dropped.dropAfterBytes = quarter;
        QTest::newRow("connection dropped mid-song") << dropped << true;

        VTScriptedAnswer stalled = whole;
        stalled.stallAfterBytes = quarter;
        QTest::newRow("server stalls mid-song") << stalled << true;

        VTScriptedAnswer silent;
        silent.neverAnswer = true;
        QTest::newRow("server never answers") << silent << false;
    }
    // Runs each fault through the same course: one failure, rate 0, then silence. The limit for
    // the failure adds up to 1500 + 1000 + 1500 + 2500 = 6500 ms, the last part being slack for a
    // slow machine.
    void failsOnceAndStops() {
        QFETCH(VTScriptedAnswer, answer);
        QFETCH(bool, whilePlaying);
        server.answer(QStringLiteral("/broken.mp3"), answer);
        auto item = itemFor(QStringLiteral("/broken.mp3"));
        makePlayer(item);
        QElapsedTimer clock;
        clock.start();
        player->play();
        // A quarter of the song is 1.5 s of audio, then comes the network time-out; the source's
        // own time-out and retries would take four times as long.
        QTRY_VERIFY_WITH_TIMEOUT(!item->statuses.isEmpty() &&
                                     item->statuses.last() == VTMediaItem::StatusFailed,
                                 1500 + 1000 + kTestNetworkTimeoutMs + 2500);
        // A fault in mid-song comes after the ready report; the other rows must fail without ever
        // having been reported ready.
        if (whilePlaying)
            QCOMPARE(item->statuses, (QList<int>{VTMediaItem::StatusReadyToPlay, VTMediaItem::StatusFailed}));
        else
            QCOMPARE(item->statuses, QList<int>{VTMediaItem::StatusFailed});
        QCOMPARE(player->rate(), 0.0f);
        // Retried because the observer's calls are queued, whereas the rate itself has dropped by
        // the time the failure is known.
        QTRY_COMPARE(rates, (QList<float>{1.0f, 0.0f}));
        // A failed item stays failed: play() does nothing, nothing more is reported.
        player->play();
        QCOMPARE(player->rate(), 0.0f);
        QTest::qWait(300);
        QCOMPARE(rates.size(), 2);
        QCOMPARE(item->statuses.count(VTMediaItem::StatusFailed), 1);
    }

    void refusesAddressesOtherThanHttp_data() {
        QTest::addColumn<QString>("address");
        QTest::newRow("file") << QStringLiteral("file:///etc/hosts");
        QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.1/a.mp3");
        QTest::newRow("data") << QStringLiteral("data:audio/mpeg;base64,AAAA");
        QTest::newRow("no scheme") << QStringLiteral("a.mp3");
        QTest::newRow("http without host") << QStringLiteral("http:///a.mp3");
    }
    // The address is turned down within play() itself, so the rate is checked without waiting,
    // while the failed status is awaited through the event loop. Loading a good song first shows
    // that a refusal also works on a player in use.
    void refusesAddressesOtherThanHttp() {
        QFETCH(QString, address);
        auto good = itemFor(kSongA.path);
        makePlayer(good);
        QTRY_COMPARE(good->statuses, QList<int>{VTMediaItem::StatusReadyToPlay});
        // Drops the requests of the good song, so that any request seen later would belong to the
        // refused address.
        server.clearRequests();

        auto refused = std::make_shared<RecordingItem>(QUrl(address));
        player->replaceCurrentItem(refused);
        player->play();
        QCOMPARE(player->rate(), 0.0f);
        QTRY_COMPARE(refused->statuses, QList<int>{VTMediaItem::StatusFailed});
        QTest::qWait(100);
        // The good song was only loaded and the refused one never changed the rate, so there was
        // nothing to report.
        QVERIFY(rates.isEmpty());
        QVERIFY(server.requests().isEmpty());

        // The player recovers with the next good item.
        auto next = itemFor(kSongB.path);
        player->replaceCurrentItem(next);
        player->play();
        QTRY_COMPARE(next->statuses, QList<int>{VTMediaItem::StatusReadyToPlay});
        QTRY_VERIFY(player->currentTime() > 0.2);
    }

    void volumeIsClampedAndAppliedAtOnce_data() {
        QTest::addColumn<float>("volume");
        QTest::addColumn<float>("expected");
        QTest::newRow("silent") << 0.0f << 0.0f;
        QTest::newRow("middle") << 0.35f << 0.35f;
        QTest::newRow("full") << 1.0f << 1.0f;
        QTest::newRow("above full") << 1.7f << 1.0f;
        QTest::newRow("below silent") << -0.5f << 0.0f;
        // Needs a known earlier value: the test sets 0.5 before each row's volume, and that is
        // what has to remain.
        QTest::newRow("not a number keeps the last") << std::nanf("") << 0.5f;
    }
    void volumeIsClampedAndAppliedAtOnce() {
        QFETCH(float, volume);
        QFETCH(float, expected);
        makePlayer(itemFor(kSongA.path));
        player->play();
        // Waits until sound is running, so that the volume is changed on a live audio chain and
        // not merely stored for a later one.
        QTRY_VERIFY(player->currentTime() > 0.1);
        player->setVolume(0.5f);
        player->setVolume(volume);
        QCOMPARE(player->volume(), expected);
        // volume() could simply return what was set, so the output side is compared as well, with
        // a small margin for float to double conversion.
        QVERIFY(std::abs(player->outputVolume() - expected) < 1e-6);
    }

    void seeksExactly_data() {
        QTest::addColumn<QString>("when");
        QTest::newRow("while playing") << QStringLiteral("playing");
        QTest::newRow("before the item is ready") << QStringLiteral("loading");
        QTest::newRow("while paused") << QStringLiteral("paused");
    }
    // The "loading" row takes neither branch below, so its seek is issued right after construction
    // and must be kept until the item can carry it out.
    void seeksExactly() {
        QFETCH(QString, when);
        auto item = itemFor(kLongSong.path);
        makePlayer(item);
        if (when == QLatin1String("playing")) {
            player->play();
            QTRY_VERIFY(player->currentTime() > 0.2);
        } else if (when == QLatin1String("paused")) {
            QTRY_COMPARE(item->statuses, QList<int>{VTMediaItem::StatusReadyToPlay});
        }
        player->seekToTime(4.5);
        // The target is reported at once in each of the three cases, whether or not the pipeline
        // has got there yet.
        QCOMPARE(player->currentTime(), 4.5);
        if (when == QLatin1String("playing")) {
            // Once the seek has landed it plays on from the new position, not from where it was.
            QTRY_VERIFY(player->currentTime() != 4.5);
            QVERIFY2(player->currentTime() > 4.5, qPrintable(QString::number(player->currentTime())));
        } else {
            // For "loading" this waits until the item is ready; for "paused" it confirms that the
            // seek caused no second ready report. The position must then be the target and not the
            // start of the song.
            QTRY_COMPARE(item->statuses, QList<int>{VTMediaItem::StatusReadyToPlay});
            QVERIFY2(std::abs(player->currentTime() - 4.5) < 0.05,
                     qPrintable(QString::number(player->currentTime())));
            player->play();
        }
        // 1.5 s are left: the end comes well before the song's 6 s would.
        QVERIFY(waitForEnd(3500));
        QVERIFY2(std::abs(player->currentTime() - kLongSong.seconds) < 0.15,
                 qPrintable(QString::number(player->currentTime())));
    }

    // Seeking away from the end must make the song playable again without loading a new item, so a
    // single ready report covers both passes.
    void replaysFromTheEnd() {
        auto item = itemFor(kSongB.path);
        makePlayer(item);
        player->play();
        QVERIFY(waitForEnd(6000));
        // As the controller replays: pause, seek to 0, play.
        player->pause();
        player->seekToTime(0);
        QCOMPARE(player->currentTime(), 0.0);
        player->play();
        QTRY_VERIFY(player->currentTime() > 0.3);
        // The song ends at 2.0 s, so a position left over from the first pass would pass the check
        // above but not this one.
        QVERIFY(player->currentTime() < 1.5);
        QVERIFY(waitForEnd(6000));
        // Four reports and no more: the pause() at the end came when the rate was 0 already and so
        // adds none.
        QCOMPARE(rates, (QList<float>{1.0f, 0.0f, 1.0f, 0.0f}));
        QCOMPARE(item->statuses, QList<int>{VTMediaItem::StatusReadyToPlay});
    }

    // Without a seek, play() does not start over. The rate rises to 1.0 at once, the end is met
    // again, and both changes are reported while the position stays at the end.
    void playAtTheEndStopsThereAgain() {
        auto item = itemFor(kSongB.path);
        makePlayer(item);
        player->play();
        QVERIFY(waitForEnd(6000));
        player->play();
        QCOMPARE(player->rate(), 1.0f);
        QTRY_COMPARE(rates, (QList<float>{1.0f, 0.0f, 1.0f, 0.0f}));
        QCOMPARE(player->rate(), 0.0f);
        QVERIFY(std::abs(player->currentTime() - kSongB.seconds) < 0.15);
    }

    void replacesTheItemWhilePlaying_data() {
        QTest::addColumn<bool>("firstStalls");
        QTest::newRow("a playing song") << false;
        // Its time-out runs out after the replacement: the replaced item must hear nothing.
        QTest::newRow("a song whose server never answers") << true;
    }
    // In the stalling row the swap comes after 750 ms of the 1500 ms time-out. The other 750 ms
    // run out while the second song, 2 s long, is playing, so a time-out still tied to the old
    // item would show up in the checks at the end.
    void replacesTheItemWhilePlaying() {
        QFETCH(bool, firstStalls);
        VTScriptedAnswer silent;
        silent.neverAnswer = true;
        server.answer(QStringLiteral("/silent.mp3"), silent);
        auto first = itemFor(firstStalls ? QStringLiteral("/silent.mp3") : kLongSong.path);
        makePlayer(first);
        player->play();
        if (firstStalls)
            QTest::qWait(kTestNetworkTimeoutMs / 2);
        else
            QTRY_VERIFY(player->currentTime() > 0.5);
        auto second = itemFor(kSongB.path);
        player->replaceCurrentItem(second);
        // The cast gives both sides the same type, which QCOMPARE requires.
        QCOMPARE(player->currentItem(), std::static_pointer_cast<VTMediaItem>(second));
        QVERIFY(player->currentTime() < 0.01);
        QCOMPARE(player->rate(), 1.0f); // the new item plays on
        QTRY_COMPARE(second->statuses, QList<int>{VTMediaItem::StatusReadyToPlay});
        QVERIFY(waitForEnd(6000));
        // No play() follows the swap, and the rate does not dip during it: the reports are one
        // start and one end for both items together.
        QCOMPARE(rates, (QList<float>{1.0f, 0.0f}));
        QVERIFY(std::abs(player->currentTime() - kSongB.seconds) < 0.15);
        QCOMPARE(first->statuses, firstStalls ? QList<int>{} : QList<int>{VTMediaItem::StatusReadyToPlay});
        QCOMPARE(second->statuses, QList<int>{VTMediaItem::StatusReadyToPlay});
        // The replacement has to be fetched once only, not loaded again when it starts to play.
        QCOMPARE(server.requestsFor(kSongB.path).size(), 1);
    }

    // One item after another through the same playbin: the audio chain that each stream gets
    // must go with its stream, not pile up (a software volume element per song).
    void leavesNoVolumeElementBehindPerItem() {
        // Volume elements alive now; one may be added to a bin again as its chain is rebuilt.
        static std::mutex mutex;
        // Static, like the mutex, because the callbacks below are lambdas turned into plain C
        // function pointers and cannot capture anything. Emptied at the start, as the set outlives
        // the call.
        static std::set<GObject*> live;
        live.clear();
        auto first = itemFor(kSongA.path);
        makePlayer(first);
        QVERIFY(player->pipeline());
        const gulong handler =
            g_signal_connect(player->pipeline(), "deep-element-added",
                             G_CALLBACK(+[](GstBin*, GstBin*, GstElement* element, gpointer) {
                                 if (std::strcmp(G_OBJECT_TYPE_NAME(element), "GstVolume") != 0)
                                     return;
                                 std::lock_guard lock(mutex);
                                 // insert() reports true only for an element not yet in the set,
                                 // so one that is added to a bin again does not get a second weak
                                 // reference.
                                 if (live.insert(G_OBJECT(element)).second)
                                     g_object_weak_ref(
                                         G_OBJECT(element),
                                         [](gpointer, GObject* gone) {
                                             std::lock_guard lock(mutex);
                                             // The element is being disposed of, so only its
                                             // address is used. Removing it also lets a later
                                             // element at the same address be counted as new.
                                             live.erase(gone);
                                         },
                                         nullptr);
                             }),
                             nullptr);
        RecordingItemPtr item = first;
        // Plays A, B, A, B, A. From the second on, the item is swapped in while the one before is
        // still playing, so each chain is replaced in use.
        for (int i = 0; i < 5; ++i) {
            if (i > 0) {
                item = itemFor(i % 2 ? kSongB.path : kSongA.path);
                player->replaceCurrentItem(item);
            }
            player->play();
            QTRY_COMPARE(item->statuses, QList<int>{VTMediaItem::StatusReadyToPlay});
            QTRY_VERIFY(player->currentTime() > 0.2); // its audio chain is in place
        }
        g_signal_handler_disconnect(player->pipeline(), handler);
        std::size_t alive = 0;
        {
            // Held just for the copy. Destroying the player below can release the last element,
            // whose callback takes this same mutex and would deadlock if it were still locked
            // here.
            std::lock_guard lock(mutex);
            alive = live.size();
        }
        // One element may belong to the item now playing. Chains that piled up would show as up to
        // 5.
        QVERIFY2(alive <= 1, qPrintable(QString::number(alive)));
        player.reset();
    }

    void takesCallsFromOtherThreads() {
        auto first = itemFor(kSongA.path);
        auto second = itemFor(kSongB.path);
        // The player is built on a thread that ends right away. join() also makes the new pointer
        // visible to this thread before it is used.
        std::thread maker([&] {
            player = std::make_unique<VTGstMediaPlayer>(first);
            player->setRateObserver([this](float rate) { rates.append(rate); });
        });
        maker.join();
        // Had the player stayed with the finished thread, events queued for it would have no loop
        // left to deliver them.
        QCOMPARE(player->thread(), QCoreApplication::instance()->thread());
        bool seenAtOnce = false;
        // This thread waits in join() and runs no event loop meanwhile. The calls must therefore
        // take effect by themselves: one that waited for the main thread would hang here.
        std::thread caller([&] {
            player->replaceCurrentItem(second);
            player->play();
            seenAtOnce = player->rate() == 1.0f && player->currentItem() == second;
        });
        caller.join();
        QVERIFY(seenAtOnce);
        QTRY_COMPARE(second->statuses, QList<int>{VTMediaItem::StatusReadyToPlay});
        QVERIFY(waitForEnd(6000));
        QVERIFY(second->allOnMainThread);
        // The first item may or may not have been reported ready before it was replaced; both are
        // accepted, but a failure is not.
        QVERIFY(first->statuses.isEmpty() || first->statuses == QList<int>{VTMediaItem::StatusReadyToPlay});
    }

    void destroysWhilePlayingWithoutLateCalls() {
        auto item = itemFor(kLongSong.path);
        makePlayer(item);
        player->play();
        QTRY_VERIFY(player->currentTime() > 0.3);
        player->pause(); // queues an observer call that must not outlive the player
        player.reset();
        // Runs the event loop without a player, which is when a queued call left behind would
        // arrive.
        QTest::qWait(200);
        // Only the report of play() was delivered. The 0.0 from pause() was still queued when the
        // player went, as no event loop ran between the two calls.
        QCOMPARE(rates, QList<float>{1.0f});
        QCOMPARE(item->statuses, QList<int>{VTMediaItem::StatusReadyToPlay});
    }
};

// Provides a QCoreApplication without a GUI: its thread is the main thread that RecordingItem
// compares with, and its event loop delivers the player's queued reports.
QTEST_GUILESS_MAIN(TestGstPlayer)
#include "test_gst_player.moc"
