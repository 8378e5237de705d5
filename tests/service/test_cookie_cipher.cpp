/*
 * Runs Qt Test cases against VTCookieCipher's seal() and open() and against the key type
 * VTSecretKey. The cases seal a predictable text, then alter its bytes, its length or the key, and
 * check that open() yields nothing and, in the table-driven case, which Failure it reports. Fixed
 * keys from keyOf() let separate calls seal and open the same data, while newKey() serves where a
 * fresh key matters. The cases share no state, so their order does not matter.
 */
#include "service/VTCookieCipher.h"

#include <QTest>

namespace {
// Equal letters give equal keys: refused_data() seals under 'k', and refused() builds that key
// again to open the file.
VTSecretKey keyOf(char fill) {
    const QByteArray raw(VTSecretKey::kBytes, fill);
    VTSecretKey key;
    key.assign(raw.constData(), size_t(raw.size()));
    return key;
}

// The buffer starts uninitialized, so the loop must write each byte. The letters repeat after 26:
// index 25 is 'z', index 26 is 'a' again.
QByteArray plainText(qsizetype size) {
    QByteArray text(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        text[i] = char('a' + i % 26);
    return text;
}
} // namespace

class TestCookieCipher : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void roundTrip_data() {
        QTest::addColumn<qsizetype>("size");
        QTest::newRow("empty") << qsizetype(0);
        QTest::newRow("one byte") << qsizetype(1);
        QTest::newRow("one block") << qsizetype(16);
        QTest::newRow("block and a byte") << qsizetype(17);
        QTest::newRow("a cookie file") << qsizetype(5000);
    }
    void roundTrip() {
        QFETCH(qsizetype, size);
        const VTSecretKey key = VTCookieCipher::newKey();
        QVERIFY(key.isValid());
        const QByteArray plain = plainText(size);
        const auto sealed = VTCookieCipher::seal(plain, key);
        QVERIFY(sealed);
        // The overhead is the same for each size, so the text is not padded: 17 bytes must give
        // exactly 17 + kOverheadBytes.
        QCOMPARE(sealed->size(), size + VTCookieCipher::kOverheadBytes);
        QVERIFY(sealed->startsWith("VTCOOKIE\x01"));
        QVERIFY(VTCookieCipher::isSealed(*sealed));
        // A byte or so turns up in random-looking output by chance: only a longer text says it leaked.
        if (size >= 8)
            QVERIFY(!sealed->contains(plain));
        // Starts at a wrong value, so the last check proves that open() itself wrote None.
        VTCookieCipher::Failure failure = VTCookieCipher::Failure::Rejected;
        // Comparing optionals keeps the empty row honest: an opened empty text is not equal to a
        // missing result.
        QCOMPARE(VTCookieCipher::open(*sealed, key, &failure), std::optional<QByteArray>(plain));
        QCOMPARE(failure, VTCookieCipher::Failure::None);
    }

    void freshNonceAndKeyEveryTime() {
        const VTSecretKey key = keyOf('k');
        const auto first = VTCookieCipher::seal("same text", key);
        const auto second = VTCookieCipher::seal("same text", key);
        QVERIFY(first && second);
        // Key and text are the same in both calls, so only the nonce, which follows the header,
        // can set the two files apart.
        QVERIFY(first->mid(VTCookieCipher::kHeaderBytes, VTCookieCipher::kNonceBytes) !=
                second->mid(VTCookieCipher::kHeaderBytes, VTCookieCipher::kNonceBytes));
        const VTSecretKey a = VTCookieCipher::newKey();
        const VTSecretKey b = VTCookieCipher::newKey();
        QVERIFY(QByteArray(reinterpret_cast<const char*>(a.data()), VTSecretKey::kBytes) !=
                QByteArray(reinterpret_cast<const char*>(b.data()), VTSecretKey::kBytes));
    }

    // Header, nonce, cipher text and tag are all covered: any changed byte is refused.
    void everyChangedByteRejected() {
        const VTSecretKey key = keyOf('k');
        const auto sealed = VTCookieCipher::seal(plainText(40), key);
        QVERIFY(sealed);
        for (qsizetype i = 0; i < sealed->size(); ++i) {
            // The lowest and the highest bit. XOR can't leave a byte as it was: 'V' (0x56) becomes
            // 0x57 or 0xD6.
            for (const unsigned char bit : {0x01, 0x80}) {
                QByteArray changed = *sealed;
                changed[i] = char(changed.at(i) ^ bit);
                QVERIFY2(!VTCookieCipher::open(changed, key), qPrintable(QStringLiteral("byte %1").arg(i)));
            }
        }
    }

    void everyShorterFileRejected() {
        const VTSecretKey key = keyOf('k');
        const auto sealed = VTCookieCipher::seal(plainText(20), key);
        QVERIFY(sealed);
        // The cuts run from an empty file to one byte short, so they fall inside each section of
        // the file in turn.
        for (qsizetype size = 0; size < sealed->size(); ++size)
            QVERIFY2(!VTCookieCipher::open(sealed->left(size), key), qPrintable(QString::number(size)));
        QVERIFY(!VTCookieCipher::open(*sealed + "x", key));
    }

    void refused_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("rightKey");
        QTest::addColumn<VTCookieCipher::Failure>("failure");
        const auto sealed = VTCookieCipher::seal(plainText(30), keyOf('k'));
        QTest::newRow("wrong key") << *sealed << false << VTCookieCipher::Failure::Rejected;
        QByteArray later = *sealed;
        // The version byte directly follows the magic. The key is right here, and the expected
        // failure is UnknownVersion, not Rejected, so a newer format can be told from damage.
        later[VTCookieCipher::kMagicBytes] = char(2);
        QTest::newRow("later version") << later << true << VTCookieCipher::Failure::UnknownVersion;
        QTest::newRow("magic only") << QByteArray("VTCOOKIE") << true << VTCookieCipher::Failure::Truncated;
        // The literal is split because "\x01" followed by "0" would be read as one longer hex
        // escape. The length is 8 magic bytes + 1 version byte + 12 more = 21.
        QTest::newRow("header without tag") << QByteArray("VTCOOKIE\x01"
                                                          "0123456789ab",
                                                          21)
                                            << true << VTCookieCipher::Failure::Truncated;
        QTest::newRow("plain JSON") << QByteArray(R"({"version":1,"cookies":[]})") << true
                                    << VTCookieCipher::Failure::NotSealed;
    }
    void refused() {
        QFETCH(QByteArray, file);
        QFETCH(bool, rightKey);
        QFETCH(VTCookieCipher::Failure, failure);
        // No row expects None, so a reason that open() failed to write would show up below.
        VTCookieCipher::Failure got = VTCookieCipher::Failure::None;
        QVERIFY(!VTCookieCipher::open(file, rightKey ? keyOf('k') : keyOf('w'), &got));
        QCOMPARE(got, failure);
        QVERIFY(!VTCookieCipher::open(file, VTSecretKey()));
    }

    void emptyKeyCannotSeal() { QVERIFY(!VTCookieCipher::seal("text", VTSecretKey())); }

    void keyIsWipedWhenMovedOrReplaced() {
        VTSecretKey key = keyOf('k');
        VTSecretKey moved = std::move(key);
        QVERIFY(!key.isValid()); // NOLINT(bugprone-use-after-move): the contract under test
        QCOMPARE(key.data()[0], static_cast<unsigned char>(0));
        QVERIFY(moved.isValid());
        // A wrong length does more than fail: the valid key held before is dropped and its bytes
        // are cleared.
        QVERIFY(!moved.assign("short", 5));
        QVERIFY(!moved.isValid());
        QCOMPARE(moved.data()[0], static_cast<unsigned char>(0));
    }
};

QTEST_GUILESS_MAIN(TestCookieCipher)
#include "test_cookie_cipher.moc"
