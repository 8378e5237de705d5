// The demo station answers every endpoint the client uses with the service's keys, and keeps what
// listeners report: bans never come back, likes do, the start cookie leads the list, kbps picks
// the file. A real station process on 127.0.0.1, reached over real sockets.

#include "VTStationProcess.h"
#include "VTTestHome.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <openssl/evp.h>

#include <set>
#include <sys/stat.h>

using nlohmann::json;

namespace {
// These constants are handed to the stations as start options and then used by the tests as the
// listener's side of the exchange, so both must change together. The captcha text is in capitals
// here because loginWithCaptcha also sends it in small letters.
const char* kPassword = "demo-pass-42";
const char* kCaptcha = "KPRWT";
const char* kSession = "sessiontoken1234";
// A station started with --session and this token accepts the cookie without a login request,
// which lets tests act as the account right away. The part before the colon is the account's id,
// the same one that loginWithCaptcha finds in user_info.
const std::string kSessionCookie = std::string("dbcl2=58213907:") + kSession;

// Builds the query by plain concatenation with no percent-encoding, so callers pass values already
// encoded, as in "%3Cnull%3E", and a "+" goes out as it stands. `h` is the history as "sid:type",
// for example "1840231:b". The fixed `r` value is searched for and replaced by
// startCookieLeadsTheAnswer, so the two must agree.
std::string playlistTarget(const std::string& type, const std::string& channel, const std::string& sid = {},
                           const std::string& h = {}, const std::string& kbps = "64") {
    return "/j/mine/playlist?type=" + type + "&channel=" + channel + "&sid=" + sid + "&h=" + h +
           "&r=1a2b3c4d5e&from=mainsite&kbps=" + kbps;
}

// Keeps the order of the answer, so front() is the song that leads the list. A refusal, a body
// that is not JSON or an answer without a song array gives an empty vector, which makes a loop
// over it check nothing; tests that rely on such a loop need another proof that songs came.
std::vector<std::string> sidsOf(const json& answer) {
    std::vector<std::string> out;
    if (answer.is_object() && answer.contains("song") && answer["song"].is_array())
        for (const auto& s : answer["song"])
            out.push_back(s.value("sid", std::string()));
    return out;
}

// The result points into `answer`, so the caller must keep that value alive and unchanged while
// using it; a temporary must not be passed. It is nullptr when no song has this sid.
const json* entryOf(const json& answer, const std::string& sid) {
    if (answer.is_object() && answer.contains("song"))
        for (const auto& s : answer["song"])
            if (s.value("sid", std::string()) == sid)
                return &s;
    return nullptr;
}

// The bit rate in the first MPEG audio frame header, after any ID3v2 tag.
int mp3BitRate(const std::string& data) {
    // Without a tag the search for a frame starts at the first byte.
    std::size_t pos = 0;
    // An ID3v2 tag has a 10 byte header whose last four bytes give the size of the rest, seven
    // bits in each. Sizes bytes 0, 0, 2, 1 mean 2 * 128 + 1 = 257, so the search starts at 267.
    // Skipping the tag matters because a picture inside it could hold bytes that look like a frame
    // header.
    if (data.size() > 10 && data.compare(0, 3, "ID3") == 0)
        pos = 10 + ((std::size_t(data[6] & 0x7f) << 21) | (std::size_t(data[7] & 0x7f) << 14) |
                    (std::size_t(data[8] & 0x7f) << 7) | std::size_t(data[9] & 0x7f));
    // Moves on one byte at a time, so padding between the tag and the first frame does no harm.
    // The bound keeps the three header bytes read below inside the data.
    for (; pos + 3 < data.size(); ++pos) {
        // char may be signed, and then a 0xff byte would compare as -1 and never equal 0xff, hence
        // the casts.
        const auto b0 = static_cast<unsigned char>(data[pos]), b1 = static_cast<unsigned char>(data[pos + 1]);
        if (b0 != 0xff || (b1 & 0xe0) != 0xe0 || ((b1 >> 1) & 3) != 1) // sync, layer III
            continue;
        // The upper four bits of the third byte are the index into the rate table. For the header
        // ff fb 90 the version bits are 3 and the index is 9, which gives mpeg1[9] = 128.
        const int index = static_cast<unsigned char>(data[pos + 2]) >> 4;
        // Index 0 (no stated rate) and index 15 (not allowed) both map to 0, the same result as
        // for data without a frame.
        static const int mpeg1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
        static const int mpeg2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
        // Version bits of 3 mean MPEG 1; the lower sampling rates of MPEG 2 and 2.5 share the
        // other Layer III table, where the same index stands for a different rate.
        return ((b1 >> 3) & 3) == 3 ? mpeg1[index] : mpeg2[index];
    }
    // No frame header was found. As 0 is no rate that a test expects, the comparison in
    // kbpsPicksTheFile then fails.
    return 0;
}

// Encrypts with AES-256 in CBC mode and returns the result as base64 on one line, the form in
// which shareLinks passes a song in the "key" parameter.
std::string base64Seal(const std::string& plain, std::string key, std::string iv) {
    // The cipher reads exactly 32 key bytes and 16 IV bytes through bare pointers, so shorter
    // texts are filled up first. This is what lets shareLinks pass the short "another key" without
    // a read past its end.
    key.resize(32, '\0');
    iv.resize(16, '\0');
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // CBC padding adds between 1 and 16 bytes, so 32 bytes of room are enough for the last block.
    std::vector<unsigned char> out(plain.size() + 32);
    int n = 0, total = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                       reinterpret_cast<const unsigned char*>(iv.data()));
    EVP_EncryptUpdate(ctx, out.data(), &n, reinterpret_cast<const unsigned char*>(plain.data()),
                      int(plain.size()));
    total = n;
    // The final call writes the padded last block and has to go behind what the update call wrote;
    // without it the text could not be decrypted. `n` then holds only the bytes of this step and
    // is added to the total.
    EVP_EncryptFinal_ex(ctx, out.data() + total, &n);
    total += n;
    EVP_CIPHER_CTX_free(ctx);
    // Base64 turns every 3 bytes, or a rest of 1 or 2, into 4 characters, and EVP_EncodeBlock adds
    // a zero byte. For 16 bytes that is 24 + 1, and the buffer has 5 * 4 + 8 = 28. The returned
    // length leaves out the zero byte.
    std::vector<unsigned char> b64(std::size_t(total) / 3 * 4 + 8);
    const int len = EVP_EncodeBlock(b64.data(), out.data(), total);
    return std::string(reinterpret_cast<const char*>(b64.data()), std::size_t(len));
}
} // namespace

// Qt Test runs the private slots in the order of their declaration, and a slot named with _data
// supplies the rows for the one without it. One station serves from initTestCase to
// cleanupTestCase and keeps its log, armed faults and listeners' memory between tests. A test that
// likes, bans, logs in or needs other options therefore starts its own with freshStation, and a
// test that arms faults on the shared station has to use them up or reset them.
class TestStation : public QObject {
    Q_OBJECT

private:
    // Declared first and so destroyed last, after the station process that has its cache in this
    // home.
    std::unique_ptr<VTTestHome> home_;
    QTemporaryDir dir_;
    VTStationProcess station_;
    // The path that the shared station writes its configuration to at start; shareLinks reads it
    // back.
    QString config_;

    // A station of its own, for tests that need a fresh memory of listeners or other options.
    std::unique_ptr<VTStationProcess> freshStation(const QStringList& extra = {}) {
        // Returns null instead of checking here, because QVERIFY leaves the function with a bare
        // return and so works only in void functions. Each caller must therefore check the pointer
        // before using it.
        auto s = std::make_unique<VTStationProcess>();
        // No password or captcha is set here, so a test that logs in passes them in `extra` or
        // reads the password that the station prints. The fixed session makes kSessionCookie valid
        // on each of these stations.
        const bool ok = s->start(QStringList{QStringLiteral("--song-seconds"), QStringLiteral("6"),
                                             QStringLiteral("--control"), QStringLiteral("--session"),
                                             QString::fromLatin1(kSession), QStringLiteral("--quiet")} +
                                 extra);
        if (!ok)
            return nullptr;
        return s;
    }

private Q_SLOTS:
    void initTestCase() {
        // The home has to exist before the first station starts, since the child process takes
        // over the environment as it is at that moment.
        home_ = std::make_unique<VTTestHome>();
        config_ = dir_.filePath(QStringLiteral("config.json"));
        // If this check fails, Qt Test runs none of the test functions, so they can count on a
        // station that is up.
        QVERIFY(station_.start({QStringLiteral("--song-seconds"), QStringLiteral("6"),
                                QStringLiteral("--control"), QStringLiteral("--password"),
                                QString::fromLatin1(kPassword), QStringLiteral("--captcha"),
                                QString::fromLatin1(kCaptcha), QStringLiteral("--session"),
                                QString::fromLatin1(kSession), QStringLiteral("--write-config"), config_}));
    }

    // stop() gives -1 when the process had to be killed, so 0 here also shows that the shared
    // station still ends in order after all the faults and the stalled request.
    void cleanupTestCase() { QCOMPARE(station_.stop(), 0); }

    // The rows cover each kind of channel that plays without a login: public, soundtrack,
    // suggested and promoted ones.
    void playlistEntriesHaveTheServiceKeys_data() {
        QTest::addColumn<QString>("channel");
        QTest::newRow("public 1") << "1";
        QTest::newRow("public 2") << "2";
        QTest::newRow("public 3") << "3";
        QTest::newRow("soundtracks 10") << "10";
        QTest::newRow("suggested 1000001") << "1000001";
        QTest::newRow("promoted 1000002") << "1000002";
    }
    void playlistEntriesHaveTheServiceKeys() {
        QFETCH(QString, channel);
        const json a = station_.get(playlistTarget("n", channel.toStdString())).json();
        QVERIFY(a.is_object());
        // The default of -1 keeps an answer without "r" from passing as a success, which is 0, or
        // as a refusal, which is 1. The other tests read "r" in the same way. The object check has
        // to come first because value() throws on anything else.
        QCOMPARE(a.value("r", -1), 0);
        QVERIFY(a["song"].is_array());
        QVERIFY(!a["song"].empty());
        for (const json& s : a["song"]) {
            // The entry is const, and operator[] on a const json must not be given a missing key,
            // so contains() has to be asked first. The key is the message, which names the one
            // that failed.
            for (const char* key :
                 {"title", "artist", "albumtitle", "url", "picture", "subtype", "sid", "ssid"})
                QVERIFY2(s.contains(key) && s[key].is_string(), key);
            QVERIFY(s.contains("like"));
            // Both forms of the length are accepted, a number or a text, but an empty text is not.
            QVERIFY(s["length"].is_number() ||
                    (s["length"].is_string() && !s["length"].get<std::string>().empty()));
            // The large cover's address is made below by replacing this part of the path, so it
            // must be there.
            QVERIFY(s["picture"].get<std::string>().find("mpic") != std::string::npos);
            // rfind with position 0 looks only at the start, so this is a prefix test. The address
            // must begin with this station's own base, as cutting off that many characters is how
            // the path for the next request is found.
            QVERIFY(s["url"].get<std::string>().rfind(station_.base().toStdString(), 0) == 0);
            // Only the keys checked above apply to an advertisement; asking for its "aid" would
            // read a key that advertisementsNowAndThen requires to be absent.
            if (s["subtype"] == "T")
                continue; // an advertisement carries no album
            QCOMPARE(s["ssid"].get<std::string>().size(), std::size_t(4));
            QVERIFY(s["aid"].is_string());
            QVERIFY(s["album"].get<std::string>().rfind('/', 0) == 0);
            QVERIFY(s["rating_avg"].is_number());
        }
        // The first entry's audio, cover and large cover are there.
        const json& first = a["song"][0];
        const std::string url = first["url"].get<std::string>().substr(station_.base().size());
        const VTStationReply audio = station_.get(url);
        QCOMPARE(audio.status, 200);
        QCOMPARE(audio.header("Content-Type"), std::string("audio/mpeg"));
        std::string picture = first["picture"].get<std::string>().substr(station_.base().size());
        // The first pass fetches the cover as listed, the second its "lpic" variant, and both must
        // decode to an image at least 100 pixels wide. A status of 200 alone would not show that
        // the body is a picture.
        for (int size : {0, 1}) {
            if (size == 1)
                picture.replace(picture.find("mpic"), 4, "lpic");
            const VTStationReply pic = station_.get(picture);
            QCOMPARE(pic.status, 200);
            QImage image;
            QVERIFY(image.loadFromData(QByteArray::fromStdString(pic.body)));
            QVERIFY(image.width() >= 100);
        }
    }

    // `r` is the expected result: 0 for a list of songs, 1 for a refusal. Channels 0 and -3 appear
    // twice, with and without the session cookie, to show that the login alone makes the
    // difference.
    void requestsTheServiceRefuses_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("cookie");
        QTest::addColumn<int>("r");
        QTest::newRow("private channel logged out") << "n"
                                                    << "0"
                                                    << "" << 1;
        QTest::newRow("liked channel logged out") << "n"
                                                  << "-3"
                                                  << "" << 1;
        QTest::newRow("private channel logged in") << "n"
                                                   << "0" << QString::fromStdString(kSessionCookie) << 0;
        QTest::newRow("liked channel logged in") << "n"
                                                 << "-3" << QString::fromStdString(kSessionCookie) << 0;
        // Decodes to the text "<null>", which is no channel number and has to be refused like an
        // unknown one.
        QTest::newRow("null channel") << "n"
                                      << "%3Cnull%3E"
                                      << "" << 1;
        QTest::newRow("unknown channel") << "n"
                                         << "99"
                                         << "" << 1;
        QTest::newRow("unknown type") << "x"
                                      << "1"
                                      << "" << 1;
        // The plus sign is sent bare, not as %2B, and the station must still find the channel and
        // answer with songs.
        QTest::newRow("plus sign channel") << "n"
                                           << "+2"
                                           << "" << 0;
    }
    void requestsTheServiceRefuses() {
        QFETCH(QString, type);
        QFETCH(QString, channel);
        QFETCH(QString, cookie);
        QFETCH(int, r);
        const json a =
            station_.get(playlistTarget(type.toStdString(), channel.toStdString()), cookie.toStdString())
                .json();
        QCOMPARE(a.value("r", -1), r);
        // A success must bring songs and a refusal must explain itself with a text in "err";
        // checking "r" alone would let an empty list pass.
        if (r == 0)
            QVERIFY(!a["song"].empty());
        else
            QVERIFY(a["err"].is_string());
    }

    void reportsAnswerAsTheServiceDoes_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("maxSongs"); // -1: no "song" key
        QTest::newRow("end") << "e" << -1;
        QTest::newRow("like") << "r" << -1;
        QTest::newRow("unlike") << "u" << -1;
        QTest::newRow("skip") << "s" << 2;
        QTest::newRow("ban") << "b" << 2;
        QTest::newRow("new") << "n" << 6; // five songs and perhaps an advertisement
    }
    void reportsAnswerAsTheServiceDoes() {
        QFETCH(QString, type);
        QFETCH(int, maxSongs);
        // Likes and bans change what the station remembers, so each row starts with a new one.
        auto s = freshStation();
        QVERIFY(s);
        const json first = s->get(playlistTarget("n", "1")).json();
        const std::string sid = sidsOf(first).front();
        // Reports on a song that the station has just offered. The history repeats it, for example
        // "1840231:b" for a ban.
        const json a =
            s->get(playlistTarget(type.toStdString(), "1", sid, sid + ":" + type.toStdString())).json();
        QCOMPARE(a.value("r", -1), 0);
        // For plain reports the key itself must be missing; an empty "song" array would be a
        // different answer and fail. Skip and ban bring at least one new song and at most two.
        if (maxSongs < 0) {
            QVERIFY(!a.contains("song"));
        } else {
            QVERIFY(a["song"].is_array());
            QVERIFY(int(a["song"].size()) <= maxSongs);
            QVERIFY(!a["song"].empty());
        }
    }

    void bansNeverReturn_data() {
        QTest::addColumn<bool>("reported"); // false: only the history "h" carries the ban
        QTest::addColumn<bool>("loggedIn");
        QTest::newRow("ban report, anonymous") << true << false;
        QTest::newRow("ban report, account") << true << true;
        QTest::newRow("ban in the history only, account") << false << true;
    }
    void bansNeverReturn() {
        QFETCH(bool, reported);
        QFETCH(bool, loggedIn);
        auto s = freshStation();
        QVERIFY(s);
        const std::string cookie = loggedIn ? kSessionCookie : std::string();
        // Ban "月光下的海" (channels 1 and 1000002, album 1403307, musician 104215).
        const std::string banned = "1840231";
        std::string history = banned + ":b";
        // One row sends type "b" with the sid, the other a plain request for a new list whose
        // history is the only mention of the ban. Both must be answered normally and have the same
        // lasting effect.
        if (reported)
            QCOMPARE(s->get(playlistTarget("b", "1", banned, history), cookie).json().value("r", -1), 0);
        else
            QCOMPARE(s->get(playlistTarget("n", "1", "", history), cookie).json().value("r", -1), 0);
        history.clear(); // later requests no longer carry it: the station must remember
        // One list holds just a few songs, so a missing song proves little. Six rounds over eight
        // channels and two request types give 96 lists for each row, besides the special ones.
        for (int round = 0; round < 6; ++round) {
            // Without a login, channels 0 and -3 are refused and sidsOf gives nothing, so the
            // anonymous row gains nothing from them; they matter for the account.
            for (const char* channel : {"1", "2", "3", "10", "1000001", "1000002", "0", "-3"}) {
                for (const char* type : {"n", "s"}) {
                    const json a = s->get(playlistTarget(type, channel, "", history), cookie).json();
                    for (const auto& sid : sidsOf(a))
                        QVERIFY2(sid != banned, channel);
                }
            }
            // Special lists and start songs do not bring it back either.
            const std::string start = "start=" + banned + "g7a3fg1" + (cookie.empty() ? "" : "; " + cookie);
            // The start cookie otherwise puts its song at the head of the list, as
            // startCookieLeadsTheAnswer shows. Here the ban must win over it.
            for (const auto& sid : sidsOf(s->get(playlistTarget("n", "1"), start).json()))
                QVERIFY(sid != banned);
            // The list of the banned song's own musician is the likeliest to bring it back. %7C is
            // the bar between the parts of the context.
            for (const auto& sid : sidsOf(
                     s->get(
                          "/j/mine/playlist?type=n&channel=0&r=abc&from=mainsite&context=context=channel:0%7C"
                          "musician_id:104215",
                          cookie)
                         .json()))
                QVERIFY(sid != banned);
            // The same for the list built from the song's album, which comes from another
            // endpoint.
            for (const auto& sid :
                 sidsOf(s->get("/j/app/radio/people?type=n&context=channel:0%7Csubject_id:1403307"
                               "&channel=0&app_name=radio_ipad&version=1&expire=1999999999",
                               cookie)
                            .json()))
                QVERIFY(sid != banned);
        }
        // The ban belongs to the listener that made it.
        const std::string other = loggedIn ? std::string() : kSessionCookie;
        // Also guards the checks above: had the song dropped out of the catalogue, they would all
        // pass without proving anything. The loop ends at the first list that has it and allows
        // six, since one list may miss it.
        bool seen = false;
        for (int i = 0; i < 6 && !seen; ++i)
            for (const auto& sid : sidsOf(s->get(playlistTarget("n", "1"), other).json()))
                seen = seen || sid == banned;
        QVERIFY(seen);
    }

    void likesComeBack() {
        auto s = freshStation();
        QVERIFY(s);
        const std::string liked = "3301120", ssid = "e4c0";
        // Reads "start=3301120ge4c0g1000002; " followed by the session cookie. The start part
        // makes sure that the song is in the answer, so its "like" value can be read each time and
        // not only when it happens to be picked.
        const std::string start = "start=" + liked + "g" + ssid + "g1000002; " + kSessionCookie;
        // Gives -1 when the song is not in the answer, so a missing entry is not mistaken for one
        // that is not liked. The number is taken out before the answer that `e` points into goes
        // away.
        auto likeOf = [&](const std::string& cookie) {
            const json a = s->get(playlistTarget("n", "1000002"), cookie).json();
            const json* e = entryOf(a, liked);
            return e ? (*e)["like"].get<int>() : -1;
        };
        // The value has to be 0 before the report, or the 1 after it would show nothing.
        QCOMPARE(likeOf(start), 0);
        QCOMPARE(
            s->get(playlistTarget("r", "1000002", liked, liked + ":r"), kSessionCookie).json().value("r", -1),
            0);
        QCOMPARE(likeOf(start), 1);
        // Another listener (anonymous here) does not share the like.
        QCOMPARE(likeOf("start=" + liked + "g" + ssid + "g1000002"), 0);
        // The liked channel plays the likes.
        const json likedChannel = s->get(playlistTarget("n", "-3"), kSessionCookie).json();
        // The account has liked just this one song on a fresh station, so it must be the first
        // that the liked channel plays.
        QCOMPARE(sidsOf(likedChannel).front(), liked);
        // Taking the like back must bring the value to 0 again, with the song still in the answer.
        QCOMPARE(
            s->get(playlistTarget("u", "1000002", liked, liked + ":u"), kSessionCookie).json().value("r", -1),
            0);
        QCOMPARE(likeOf(start), 0);
    }

    // The cookie joins sid, ssid and channel with "g": "2019457gb2d4g1" is song 2019457, ssid
    // b2d4, channel 1. The channel may be empty or name another one than the request, but sid and
    // ssid must belong together; b2d5 differs in one digit and the song does not lead.
    void startCookieLeadsTheAnswer_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<bool>("leads");
        QTest::newRow("sid, ssid and channel") << "2019457gb2d4g1" << true;
        QTest::newRow("no channel part") << "2019457gb2d4g" << true;
        QTest::newRow("a song of another channel") << "5520312gd08ag1" << true;
        QTest::newRow("wrong ssid") << "2019457gb2d5g1" << false;
        QTest::newRow("unknown sid") << "1234567gabcdg1" << false;
        QTest::newRow("advertisement") << "9000001gad01g1" << false;
        QTest::newRow("empty") << "" << false;
    }
    void startCookieLeadsTheAnswer() {
        QFETCH(QString, start);
        QFETCH(bool, leads);
        // The text before the first "g", so "2019457gb2d4g1" gives 2019457 and an empty cookie
        // gives an empty sid.
        const std::string sid = start.section(QLatin1Char('g'), 0, 0).toStdString();
        // A random value of its own tells this request's log entry from any other.
        static int requestNumber = 0;
        // The log is searched for this as a substring. The seven rows count from 1 to 7, so no
        // marker is the beginning of another.
        const std::string marker = "r=5e" + std::to_string(++requestNumber);
        std::string target = playlistTarget("n", "1");
        // 12 is the length of "r=1a2b3c4d5e", the fixed value that playlistTarget writes.
        target.replace(target.find("r=1a2b3c4d5e"), 12, marker);
        const json a = station_.get(target, "start=" + start.toStdString()).json();
        QCOMPARE(a.value("r", -1), 0);
        const auto sids = sidsOf(a);
        QVERIFY(!sids.empty());
        if (leads) {
            QCOMPARE(sids.front(), sid);
            // The song that leads must not turn up again further down the same list. The 1L
            // matches the signed type that std::count returns, as QCOMPARE wants both sides to be
            // of one type.
            QCOMPARE(std::count(sids.begin(), sids.end(), sid), 1L);
        }
        // The station's own account of the request: which start song led it, if any. The entry may
        // be written just after the answer went out.
        json entry;
        // Asks for the log again and again for up to 10 seconds. `entry` stays null until a logged
        // query has the marker, and that null is what tells "not yet written" from "found".
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (const json& e : station_.controlLog())
                    if (e.value("query", std::string()).find(marker) != std::string::npos)
                        entry = e;
                return !entry.is_null();
            },
            10000));
        // When the cookie is not honoured the log must give an empty start sid; the answer alone
        // could not show this, as the song might be picked by chance.
        QCOMPARE(entry["startSid"].get<std::string>(), leads ? sid : std::string());
    }

    // The files come in 64, 128 and 192. A request gets the highest one that does not exceed it,
    // so 160 gives 128 and 320 gives 192, and an empty value falls back to 64.
    void kbpsPicksTheFile_data() {
        QTest::addColumn<QString>("kbps");
        QTest::addColumn<int>("served");
        QTest::newRow("64") << "64" << 64;
        QTest::newRow("128") << "128" << 128;
        QTest::newRow("192") << "192" << 192;
        QTest::newRow("between, rounds down") << "160" << 128;
        QTest::newRow("above the top") << "320" << 192;
        QTest::newRow("missing") << "" << 64;
    }
    void kbpsPicksTheFile() {
        QFETCH(QString, kbps);
        QFETCH(int, served);
        const json a = station_.get(playlistTarget("n", "2", "", "", kbps.toStdString())).json();
        const json& song = a["song"][0];
        const std::string url = song["url"].get<std::string>();
        // The rate is checked in four places that must agree: the file name, the entry's "kbps"
        // text, a file that is really there, and the first frame header of its data.
        QVERIFY2(url.find("_" + std::to_string(served) + ".mp3") != std::string::npos, url.c_str());
        QCOMPARE(song["kbps"].get<std::string>(), std::to_string(served));
        const VTStationReply file = station_.get(url.substr(station_.base().size()));
        QCOMPARE(file.status, 200);
        QCOMPARE(mp3BitRate(file.body), served);
    }

    void audioAnswersRangeRequests() {
        const std::string path = "/audio/p3357003_128.mp3";
        const VTStationReply whole = station_.get(path);
        QCOMPARE(whole.status, 200);
        QCOMPARE(whole.header("Accept-Ranges"), std::string("bytes"));
        // Cookie and timeout are spelled out only because the range is the last parameter.
        const VTStationReply part = station_.get(path, {}, 10, "bytes=100-299");
        QCOMPARE(part.status, 206);
        // Both ends of a byte range count, so 100-299 is 200 bytes starting at offset 100. The
        // full size in Content-Range must be that of the whole file, not of the part.
        QCOMPARE(part.body, whole.body.substr(100, 200));
        QCOMPARE(part.header("Content-Range"), "bytes 100-299/" + std::to_string(whole.body.size()));
        // Files of unknown songs or bit rates are not there.
        QCOMPARE(station_.get("/audio/p3357003_96.mp3").status, 404);
        QCOMPARE(station_.get("/audio/p1111111_64.mp3").status, 404);
    }

    // Rows with `r` 1 expect a refusal and leave the album empty. With `onlyThatAlbum` false, as
    // for the album list, the album's songs lead and others may follow.
    void specialPlaylists_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("aid"); // every song's album, or the leading songs' album
        QTest::addColumn<bool>("onlyThatAlbum");
        QTest::addColumn<int>("r");
        QTest::newRow("musician")
            << "/j/mine/"
               "playlist?type=n&channel=0&r=abc&from=mainsite&context=context=channel:0%7Cmusician_id:200981"
            << "2031857" << true << 0;
        QTest::newRow("soundtrack") << "/j/mine/"
                                       "playlist?type=n&channel=10&r=abc&from=mainsite&context=context="
                                       "channel:10%7Csubject_id:6100371"
                                    << "6100371" << true << 0;
        QTest::newRow("album")
            << "/j/app/radio/people?type=n&context=channel:0%7Csubject_id:5002210&channel=0"
               "&app_name=radio_ipad&version=1&expire=1999999999"
            << "5002210" << false << 0;
        QTest::newRow("unknown musician")
            << "/j/mine/"
               "playlist?type=n&channel=0&r=abc&from=mainsite&context=context=channel:0%7Cmusician_id:1"
            << "" << true << 1;
        // 1403307 is a real album, the one used in bansNeverReturn, but it must not be accepted as
        // a soundtrack on channel 10.
        QTest::newRow("not a soundtrack") << "/j/mine/"
                                             "playlist?type=n&channel=10&r=abc&from=mainsite&context=context="
                                             "channel:10%7Csubject_id:1403307"
                                          << "" << true << 1;
        QTest::newRow("album without app name")
            << "/j/app/radio/people?type=n&context=channel:0%7Csubject_id:5002210&channel=0&version=1"
            << "" << true << 1;
    }
    void specialPlaylists() {
        QFETCH(QString, target);
        QFETCH(QString, aid);
        QFETCH(bool, onlyThatAlbum);
        QFETCH(int, r);
        const json a = station_.get(target.toStdString()).json();
        QCOMPARE(a.value("r", -1), r);
        if (r != 0) {
            QVERIFY(!a.contains("song"));
            return;
        }
        QVERIFY(!a["song"].empty());
        int ofAlbum = 0;
        for (const json& s : a["song"]) {
            QVERIFY(s["aid"].is_string()); // the client filters album lists by "aid"
            // A song from another album is fine only in rows that allow a mixed list; in the
            // others the first stray one fails the test.
            if (s["aid"] == aid.toStdString())
                ++ofAlbum;
            else
                QVERIFY(!onlyThatAlbum);
        }
        // At least two songs must be from the album, and the first one must be, so a list that has
        // it by chance further down does not pass.
        QVERIFY(ofAlbum >= 2);
        QCOMPARE(a["song"][0]["aid"].get<std::string>(), aid.toStdString());
    }

    void loginWithCaptcha() {
        auto s = freshStation({QStringLiteral("--password"), QString::fromLatin1(kPassword),
                               QStringLiteral("--captcha"), QString::fromLatin1(kCaptcha)});
        QVERIFY(s);
        // Takes the quotes off, so a body of "abc" in quotes gives abc. A body without them gives
        // an empty id, which the check after the first call reports.
        auto captcha = [&] {
            const VTStationReply r = s->get("/j/new_captcha");
            // The service answers with a quoted JSON text.
            return r.body.size() > 2 && r.body.front() == '"' && r.body.back() == '"'
                       ? r.body.substr(1, r.body.size() - 2)
                       : std::string();
        };
        const std::string id = captcha();
        QVERIFY(!id.empty());
        const VTStationReply picture = s->get("/misc/captcha?size=m&id=" + id);
        QCOMPARE(picture.status, 200);
        QImage image;
        QVERIFY(image.loadFromData(QByteArray::fromStdString(picture.body), "PNG"));
        QCOMPARE(image.size(), QSize(250, 40));
        QCOMPARE(s->get("/misc/captcha?size=m&id=unknown").status, 404);

        // Fills in the form as plain text without encoding, so the values passed here must not
        // contain characters such as "&" or "%".
        auto login = [&](const std::string& captchaId, const std::string& solution,
                         const std::string& password) {
            return s->post("/j/login",
                           "remember=on&source=radio&alias=demo@vantle.local&form_password=" + password +
                               "&captcha_solution=" + solution + "&captcha_id=" + captchaId +
                               "&remember=on&task=sync_channel_list");
        };
        // A wrong captcha and a wrong password have separate error numbers, 1011 and 1012, so a
        // client can tell which one to ask for again.
        json refused = login(id, "wrong", kPassword).json();
        QCOMPARE(refused.value("r", -1), 1);
        QCOMPARE(refused.value("err_no", 0), 1011);
        // A captcha serves one attempt only, even with the right text.
        QCOMPARE(login(id, kCaptcha, kPassword).json().value("r", -1), 1);
        // Each further attempt asks for a new captcha. With a used one the login would be refused
        // for that reason and the password would not be tested.
        refused = login(captcha(), kCaptcha, "not-the-password").json();
        QCOMPARE(refused.value("err_no", 0), 1012);

        const VTStationReply ok = login(captcha(), "kprwt", kPassword); // the text in any case
        const json answer = ok.json();
        QCOMPARE(answer.value("r", -1), 0);
        const json info = answer["user_info"];
        QCOMPARE(info["name"].get<std::string>(), std::string("演示用户"));
        QCOMPARE(info["id"].get<std::string>(), std::string("58213907"));
        QCOMPARE(info["is_pro"].get<bool>(), true);
        QVERIFY(info["url"].get<std::string>().find("/people/58213907") != std::string::npos);

        std::string dbcl2;
        // There may be several Set-Cookie headers, so all are looked at. Header names do not
        // depend on case, hence strcasecmp.
        for (const auto& [k, v] : ok.headers) {
            if (strcasecmp(k.c_str(), "Set-Cookie") != 0 || v.rfind("dbcl2=", 0) != 0)
                continue;
            // Keeps name and value up to the first semicolon, which is just what a client sends
            // back as its Cookie header.
            dbcl2 = v.substr(0, v.find(';'));
            QVERIFY(v.find("Domain=.127.0.0.1") != std::string::npos);
            QVERIFY(v.find("Path=/") != std::string::npos);
            QVERIFY(v.find("Expires=") != std::string::npos); // kept across restarts of the client
        }
        QVERIFY(!dbcl2.empty());

        // The stored cookie is the login from now on.
        json user = s->get("/j/v2/user_info?", dbcl2).json();
        QCOMPARE(user["name"].get<std::string>(), std::string("演示用户"));
        QCOMPARE(user["user_id"].get<std::string>(), std::string("58213907"));
        QCOMPARE(user["pro_status"].get<std::string>(), std::string("S"));
        // No cookie at all and the right account id with a wrong token must both be refused; the
        // id alone is no login.
        QCOMPARE(s->get("/j/v2/user_info?").json().value("r", -1), 1);
        QCOMPARE(s->get("/j/v2/user_info?", "dbcl2=58213907:forged").json().value("r", -1), 1);

        // Recent channels follow what the account played.
        QCOMPARE(s->get(playlistTarget("n", "3"), dbcl2).json().value("r", -1), 0);
        QCOMPARE(s->get(playlistTarget("n", "1000001"), dbcl2).json().value("r", -1), 0);
        const json recent = s->get("/j/explore/recent_chls", dbcl2).json();
        QVERIFY(recent.contains("status"));
        // Channel 3 was played first and 1000001 after it, so the newest comes first.
        QCOMPARE(recent["data"]["chls"][0]["id"].get<int>(), 1000001);
        QCOMPARE(recent["data"]["chls"][1]["id"].get<int>(), 3);
        const json promoted = s->get("/j/explore/promotion_chls", dbcl2).json();
        QVERIFY(promoted["status"].get<bool>());
        QVERIFY(!promoted["data"]["chls"].empty());
        for (const json& c : promoted["data"]["chls"]) {
            QVERIFY(c["id"].is_number_integer());
            QVERIFY(c["name"].is_string());
        }
        const VTStationReply icon = s->get("/icon/u58213907.jpg");
        QCOMPARE(icon.status, 200);
        QVERIFY(image.loadFromData(QByteArray::fromStdString(icon.body)));

        // Neither the password nor the session appear in the request lines or the log.
        const std::string token = dbcl2.substr(dbcl2.find(':') + 1);
        // Written out as one text, so the search covers every field of every entry.
        const std::string log = s->controlLog().dump();
        QVERIFY(log.find(kPassword) == std::string::npos);
        QVERIFY(log.find(token) == std::string::npos);
        // Shows that the login request was logged at all; otherwise the two checks before it would
        // pass on an empty log.
        QVERIFY(log.find("/j/login") != std::string::npos);
        // The station is stopped before its output is read, so that nothing can be printed after
        // the check.
        QCOMPARE(s->stop(), 0);
        const QString out = s->output();
        QCOMPARE(out.count(QString::fromLatin1(kPassword)), 1); // the start line that announces it
        QVERIFY(!out.contains(QString::fromStdString(token)));
    }

    void catalogueAndNotices() {
        const json c = station_.get("/channels/").json();
        // All three lists must have groups, and each group must have channels, so the requests in
        // the inner loop are certain to be made.
        for (const char* list : {"public", "en_public", "suggest"}) {
            QVERIFY2(c[list].is_array() && !c[list].empty(), list);
            for (const json& group : c[list]) {
                QVERIFY(group["cate"].is_string());
                QVERIFY(!group["channels"].empty());
                for (const json& ch : group["channels"]) {
                    QVERIFY(ch["id"].is_number_integer());
                    QVERIFY(ch["name"].is_string());
                    // Every channel in the catalogue plays.
                    const json a =
                        station_.get(playlistTarget("n", std::to_string(ch["id"].get<int>()))).json();
                    QCOMPARE(a.value("r", -1), 0);
                }
            }
        }
        // Compares the whole object, so any further key in the answer would fail.
        QVERIFY(station_.get("/notification?f=8&v=0.1.0&d=0").json() == json({{"nomsg", true}}));

        auto s = freshStation({QStringLiteral("--notice")});
        QVERIFY(s);
        const json notice = s->get("/notification?f=8&v=0.1.0&d=0").json();
        // The default is true, so a missing "nomsg" fails as well; the station has to say false
        // outright.
        QCOMPARE(notice.value("nomsg", true), false);
        QCOMPARE(notice["id"].get<int>(), 1);
        QVERIFY(notice["title"].is_string());
        QVERIFY(notice["content"].is_string());
        QVERIFY(notice["url"].is_string());
        QVERIFY(notice["can_cancel"].is_boolean());
        // Once received (the client stores its id and sends it as "d"), it is not offered again.
        QVERIFY(s->get("/notification?f=8&v=0.1.0&d=1").json() == json({{"nomsg", true}}));
    }

    void albumDetails() {
        const VTStationReply r = station_.get("/music/subject/2031857?alt=json");
        QCOMPARE(r.status, 200);
        const json a = r.json();
        QCOMPARE(a["title"]["$t"].get<std::string>(), std::string("Paper Lanterns"));
        std::set<std::string> names;
        int tracks = 0;
        // The attributes are a list of name and text pairs in which "track" occurs once for each
        // track. The set holds each name once, so the tracks are counted on their own, with each
        // true adding 1.
        for (const json& e : a["db:attribute"]) {
            QVERIFY(e["@name"].is_string());
            QVERIFY(e["$t"].is_string());
            names.insert(e["@name"].get<std::string>());
            tracks += e["@name"] == "track";
        }
        for (const char* name :
             {"title", "singer", "version", "publisher", "pubdate", "media", "discs", "ean"})
            QVERIFY2(names.count(name), name);
        QVERIFY(tracks >= 2);
        QVERIFY(a["gd:rating"]["@average"].is_string());
        QVERIFY(a["gd:rating"]["@numRaters"].is_string());
        QVERIFY(!a["summary"]["$t"].get<std::string>().empty());
        QCOMPARE(station_.get("/music/subject/1?alt=json").status, 404);
        // The same address without alt=json answers in another format, so parsing it as JSON must
        // fail.
        QVERIFY(station_.get("/music/subject/2031857").json().is_discarded()); // Atom without alt=json
        // The album page that albumLocation names.
        QCOMPARE(station_.get("/subject/2031857/").status, 200);
    }

    void faultsFromTheControlEndpoint_data() {
        QTest::addColumn<QString>("mode");
        QTest::newRow("500") << "500";
        QTest::newRow("garbage") << "garbage";
        QTest::newRow("refuse") << "refuse";
    }
    void faultsFromTheControlEndpoint() {
        QFETCH(QString, mode);
        // Arms the next two playlist requests and nothing else. Exactly two must be used up below,
        // or the remaining fault would hit a later test on the shared station.
        QCOMPARE(
            station_.post("/_control/fail?count=2&mode=" + mode.toStdString() + "&scope=playlist", "").status,
            200);
        for (int i = 0; i < 2; ++i) {
            const VTStationReply r = station_.get(playlistTarget("n", "1"));
            const json j = r.json();
            if (mode == QLatin1String("500"))
                QCOMPARE(r.status, 500);
            // A refusal is still valid JSON with "r" 1, while the error page and the garbage do
            // not parse at all.
            if (mode == QLatin1String("refuse"))
                QCOMPARE(j.value("r", -1), 1);
            else
                QVERIFY(j.is_discarded());
            // Other endpoints keep answering.
            QCOMPARE(station_.get("/channels/").status, 200);
        }
        // The third request is answered normally. This also shows that the requests to /channels/
        // in between had no part in the count.
        QCOMPARE(station_.get(playlistTarget("n", "1")).json().value("r", -1), 0);
        const json log = station_.controlLog();
        int faulted = 0;
        for (const json& e : log)
            faulted += e["fault"] == mode.toStdString();
        // At least two and not exactly two, because the log belongs to the shared station and is
        // not cleared here.
        QVERIFY(faulted >= 2);
    }

    // Songs that cannot be played: audio requests take turns between 404 and bytes that are no
    // MP3; playlist requests between an error page and a body that is not JSON.
    void mixedSongFaultsTakeTurns() {
        const json list = station_.get(playlistTarget("n", "1")).json();
        QVERIFY(list["song"].is_array() && !list["song"].empty());
        const std::string audio = list["song"][0]["url"].get<std::string>().substr(station_.base().size());
        // Fetched before the faults are armed: it serves as the pattern for the broken answer and
        // would otherwise use up one of the four.
        const VTStationReply good = station_.get(audio);
        QCOMPARE(good.status, 200);
        // The four faults are used in a fixed order below: audio 404, audio with broken bytes,
        // playlist 500, playlist garbage. Any further audio or playlist request in between would
        // shift them.
        QCOMPARE(station_.post("/_control/fail?count=4&mode=mixed&scope=songs", "").status, 200);
        QCOMPARE(station_.get(audio).status, 404);
        const VTStationReply broken = station_.get(audio);
        // Status and content type are those of a good file, so only the bytes themselves give the
        // fault away.
        QCOMPARE(broken.status, 200);
        QCOMPARE(broken.header("Content-Type"), good.header("Content-Type"));
        QVERIFY(!broken.body.empty());
        for (const char c : broken.body) {
            const auto byte = static_cast<unsigned char>(c);
            QVERIFY(byte >= 0x80 && byte != 0xFF); // no text, never an MP3 frame's sync byte
        }
        QCOMPARE(station_.get("/channels/").status, 200); // outside the scope
        QCOMPARE(station_.get(playlistTarget("n", "1")).status, 500);
        const VTStationReply garbage = station_.get(playlistTarget("n", "1"));
        QCOMPARE(garbage.status, 200);
        QVERIFY(garbage.json().is_discarded());
        // The fifth request in scope finds the count used up and gets the real file again.
        QCOMPARE(station_.get(audio).status, 200);
        int missing = 0, noAudio = 0;
        for (const json& e : station_.controlLog()) {
            // The log names what was done to each request, "missing" or "broken", and not the mode
            // "mixed" that was armed.
            missing += e["fault"] == "missing";
            noAudio += e["fault"] == "broken";
        }
        QVERIFY(missing >= 1 && noAudio >= 1);
    }

    void stalledRequestsNeverAnswer() {
        QCOMPARE(station_.post("/_control/fail?count=1&mode=stall&scope=playlist", "").status, 200);
        // The 2 seconds replace the usual 10 so that the wait stays short; status 0 means that no
        // answer came.
        QCOMPARE(station_.get(playlistTarget("n", "1"), {}, 2).status, 0); // no answer within 2 s
        // Resets the shared station for the tests that follow; the next playlist request must be
        // answered at once, even though one was left hanging.
        QCOMPARE(station_.post("/_control/reset", "").status, 200);
        QCOMPARE(station_.get(playlistTarget("n", "1")).json().value("r", -1), 0);
    }

    void faultOptionsAtStart() {
        // The same kind of fault as from the control endpoint, but armed from the start: three
        // playlist requests are refused and the fourth is answered.
        auto s = freshStation({QStringLiteral("--fail-next"), QStringLiteral("3"),
                               QStringLiteral("--fail-mode"), QStringLiteral("refuse"),
                               QStringLiteral("--fail-scope"), QStringLiteral("playlist")});
        QVERIFY(s);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(s->get(playlistTarget("n", "1")).json().value("r", -1), 1);
        QCOMPARE(s->get(playlistTarget("n", "1")).json().value("r", -1), 0);
    }

    // `every` is the distance between lists with an advertisement: six lists hold six for 1, two
    // for 3 (6 / 3), and none for 0, which turns them off.
    void advertisementsNowAndThen_data() {
        QTest::addColumn<QString>("every");
        QTest::addColumn<int>("expected"); // of six new lists
        QTest::newRow("every list") << "1" << 6;
        QTest::newRow("every third") << "3" << 2;
        QTest::newRow("none") << "0" << 0;
    }
    void advertisementsNowAndThen() {
        QFETCH(QString, every);
        QFETCH(int, expected);
        // The lists have to be counted from the start of a station, as requests made by other
        // tests would move the turn.
        auto s = freshStation({QStringLiteral("--ads"), every});
        QVERIFY(s);
        int ads = 0;
        for (int i = 0; i < 6; ++i) {
            const json a = s->get(playlistTarget("n", "2")).json();
            for (std::size_t k = 0; k < a["song"].size(); ++k) {
                const json& e = a["song"][k];
                if (e["subtype"] != "T")
                    continue;
                ++ads;
                // An advertisement must stand second in the list, so it never leads, and a list
                // may hold only one.
                QCOMPARE(k, std::size_t(1));
                QVERIFY(!e.contains("aid"));
            }
        }
        QCOMPARE(ads, expected);
    }

    void stateKeepsLoginsLikesAndBansAcrossRuns() {
        const QString file = dir_.filePath(QStringLiteral("state/state.json"));
        // Both runs use the same arguments. No --password is among them, so the station chooses or
        // reloads its own and prints it.
        const QStringList args{QStringLiteral("--state"), file, QStringLiteral("--captcha"),
                               QString::fromLatin1(kCaptcha)};
        // These outlive the first station, as they are what the second one must still accept.
        std::string cookie;
        QString password;
        {
            auto s = freshStation(args);
            QVERIFY(s);
            password = s->outputValue(QStringLiteral("password "));
            QVERIFY(!password.isEmpty());
            // The id comes as quoted JSON text; the quotes are cut off below, one character at
            // each end.
            const std::string id = s->get("/j/new_captcha").body;
            const VTStationReply ok =
                s->post("/j/login", "alias=demo@vantle.local&form_password=" + password.toStdString() +
                                        "&captcha_solution=" + kCaptcha +
                                        "&captcha_id=" + id.substr(1, id.size() - 2));
            QCOMPARE(ok.json().value("r", -1), 0);
            for (const auto& [k, v] : ok.headers)
                if (strcasecmp(k.c_str(), "Set-Cookie") == 0 && v.rfind("dbcl2=", 0) == 0)
                    cookie = v.substr(0, v.find(';'));
            QVERIFY(!cookie.empty());
            QCOMPARE(s->get(playlistTarget("r", "2", "3357003", "3357003:r"), cookie).json().value("r", -1),
                     0);
            QCOMPARE(s->get(playlistTarget("b", "2", "3301121", "3301121:b"), cookie).json().value("r", -1),
                     0);
            // The first station must have ended before the file is looked at and before the second
            // one opens it.
            QCOMPARE(s->stop(), 0);
        }
        struct stat st {};
        QCOMPARE(::stat(file.toLocal8Bit().constData(), &st), 0);
        // The mask leaves only the permission bits, as st_mode also holds the file type.
        QCOMPARE(st.st_mode & 0777, mode_t(0600)); // it holds session tokens

        auto s = freshStation(args);
        QVERIFY(s);
        QCOMPARE(s->outputValue(QStringLiteral("password ")), password); // the same demo password
        QCOMPARE(s->get("/j/v2/user_info?", cookie).json()["user_id"].get<std::string>(),
                 std::string("58213907"));
        // The start cookie brings the liked song into the answer, so entryOf finds it and its
        // "like" can be read.
        const json liked = s->get(playlistTarget("n", "2"), "start=3357003g0c3bg2; " + cookie).json();
        QCOMPARE((*entryOf(liked, "3357003"))["like"].get<int>(), 1);
        // Four lists from the channel on which the ban was reported, since a single one might miss
        // the song by chance.
        for (int i = 0; i < 4; ++i)
            for (const auto& sid : sidsOf(s->get(playlistTarget("n", "2"), cookie).json()))
                QVERIFY(sid != "3301121");
    }

    void shareLinks() {
        QFile file(config_);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The file was written by the shared station when initTestCase started it.
        const json config = json::parse(file.readAll().toStdString());
        struct stat st {};
        QCOMPARE(::stat(config_.toLocal8Bit().constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0600)); // it holds the share key
        // Every base address must be the station's own, so that a client with this configuration
        // sends all of these requests to it.
        for (const char* key : {"webBase", "musicDataBase", "imageBase", "musicSiteBase", "mainSiteBase",
                                "microblogBase", "catalogueBase", "noticeBase", "shareBase", "websiteBase",
                                "fanfouBase", "sinaWeiboBase", "twitterBase", "facebookBase"})
            QCOMPARE(config[key].get<std::string>(), station_.base().toStdString());
        const std::string key = config["shareKey"].get<std::string>(),
                          iv = config["shareIV"].get<std::string>();
        // These are the sizes that AES-256 and a CBC block need, so the resizing in base64Seal
        // leaves them as they are.
        QCOMPARE(key.size(), std::size_t(32));
        QCOMPARE(iv.size(), std::size_t(16));
        QVERIFY(!station_.output().contains(QString::fromStdString(key)));

        // sid 2019457 is 1ed081 in hexadecimal.
        const std::string form = "t=%E5%9C%B0%E9%93%81&a=x&r=y&s=1ed081&ss=b2d4&i=pic&al=album";
        const std::string sealed = base64Seal(form, key, iv);
        // The sid is sent twice, sealed as "s" and in the open, and the station compares the two.
        const VTStationReply link = station_.get("/?key=" + sealed + "&sid=1ed081");
        QCOMPARE(link.status, 200);
        // The body is the short link itself, beginning with the station's base, so the rest is the
        // path to fetch next.
        QVERIFY(link.body.rfind(station_.base().toStdString() + "/s/", 0) == 0);
        const VTStationReply page = station_.get(link.body.substr(station_.base().size()));
        QCOMPARE(page.status, 200);
        // The song link uses the same "g" form as the start cookie, here with an empty channel
        // part.
        QVERIFY(page.body.find("vantle://song?key=2019457gb2d4g") != std::string::npos);

        // A sid that differs from the sealed one and a text sealed with another key are both
        // refused with 400, and the refusal has an empty body, so a client cannot take it for a
        // link.
        QCOMPARE(station_.get("/?key=" + sealed + "&sid=abc").status, 400);
        QCOMPARE(station_.get("/?key=" + base64Seal(form, "another key", iv) + "&sid=1ed081").status, 400);
        QVERIFY(station_.get("/?key=" + sealed + "&sid=abc").body.empty());
    }
};

QTEST_GUILESS_MAIN(TestStation)
#include "test_station.moc"
