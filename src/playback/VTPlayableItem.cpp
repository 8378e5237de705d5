/*
 * Turns one playlist entry into a playable song and gives that song its cover picture. The helpers
 * at the top check the entry's untyped values; initWithDict runs every check before it builds
 * anything, so a bad entry yields null and never a half-filled item. After that the song record
 * stays constant and is read without a lock, the flags and the delegate are atomics, and the
 * cover, its waiting callbacks and the download flag share coverMutex_. A cover request is
 * answered from the stored image, or joins the single download whose completion answers the
 * waiting callbacks together.
 */
#include "playback/VTPlayableItem.h"

#include "base/VTConfig.h"
#include "base/VTDiagnostics.h"
#include "base/VTImageData.h"
#include "base/VTLogText.h"
#include "service/VTHttpClient.h"
#include "service/VTJson.h"

#include <cmath>
#include <cstdio>

namespace {

const QString kAlbumFailImage = QStringLiteral(":/images/albumfail.png");

void writeDiagnostic(const QString& line) {
    VTDiagnostics::writeLine(line.toUtf8());
}

// Song data values are texts or numbers (a boolean is accepted as the number it stands for).
bool isScalar(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

// A missing key and a value of another type, such as a list or a map, count the same, so callers
// can read the keys afterwards without checking again.
bool hasScalars(const QVariantMap& dict, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        const auto it = dict.constFind(QLatin1String(key));
        if (it == dict.constEnd() || !isScalar(*it))
            return false;
    }
    return true;
}

// The reading of a text as a flag: after leading white space, an optional sign and leading zeros,
// "Y", "y", "T", "t" or a digit 1 to 9 mean true.
bool flagOf(const QString& text) {
    // For example " +007" skips the space, the sign and both zeros, then stops at 7: true. "0",
    // "-0" and an empty text run off the end: false. "0.5" stops at the point: false.
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    while (i < text.size() && text[i] == u'0')
        ++i;
    if (i >= text.size())
        return false;
    const QChar c = text[i];
    return c == u'Y' || c == u'y' || c == u'T' || c == u't' || (c >= u'1' && c <= u'9');
}

// The whole text is a decimal number: an optional sign, ASCII digits with an optional point (at
// least one digit), and an optional exponent. Checked by hand: a regular expression would load
// and touch PCRE's code and JIT memory for this alone.
bool isDecimal(const QString& text) {
    const qsizetype n = text.size();
    qsizetype i = 0;
    // Advances the shared index i past a run of digits and returns the length of the run, which
    // may be 0.
    auto digits = [&] {
        const qsizetype from = i;
        while (i < n && text[i] >= u'0' && text[i] <= u'9')
            ++i;
        return i - from;
    };
    if (i < n && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    // Digits on both sides of the point are counted together, so "5." and ".5" pass while "."
    // alone fails.
    qsizetype mantissa = digits();
    if (i < n && text[i] == u'.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0)
        return false;
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        if (i < n && (text[i] == u'+' || text[i] == u'-'))
            ++i;
        if (digits() == 0)
            return false;
    }
    // Anything left over rejects the text: "3:35" stops at the colon with i at 1 and n at 4.
    return i == n;
}

// Seconds as a decimal number (the whole text), or nullopt.
std::optional<double> secondsOf(const QString& text) {
    if (!isDecimal(text))
        return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

bool isWebAddress(const QUrl& url) {
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

} // namespace

VTPlayableItem::VTPlayableItem(const QUrl& url, QVariantMap musicInfo, bool like, int coverTimeoutMs)
    : VTMediaItem(url), musicInfo_(std::move(musicInfo)), coverTimeoutMs_(coverTimeoutMs), like_(like) {}

std::shared_ptr<VTPlayableItem> VTPlayableItem::playableItemWithDictionary(const QVariantMap& dict,
                                                                           int coverTimeoutMs) {
    return initWithDict(dict, coverTimeoutMs);
}

std::shared_ptr<VTPlayableItem> VTPlayableItem::initWithDict(const QVariantMap& dict, int coverTimeoutMs) {
    if (!hasScalars(dict, {"subtype", "title", "artist", "albumtitle", "url", "picture", "like"}))
        return nullptr;
    // Strict parsing makes a malformed address invalid instead of repairing it, so isWebAddress
    // then refuses the entry.
    const QUrl url(VTJson::textOf(dict.value(QStringLiteral("url"))), QUrl::StrictMode);
    if (!isWebAddress(url))
        return nullptr;

    QVariantMap record;
    record.insert(QStringLiteral("subtype"), dict.value(QStringLiteral("subtype")));
    record.insert(QStringLiteral("title"), dict.value(QStringLiteral("title")));
    record.insert(QStringLiteral("artist"), dict.value(QStringLiteral("artist")));
    record.insert(QStringLiteral("albumtitle"), dict.value(QStringLiteral("albumtitle")));
    record.insert(QStringLiteral("musicLocation"), dict.value(QStringLiteral("url")));
    record.insert(QStringLiteral("pictureLocation"), dict.value(QStringLiteral("picture")));
    // The large picture's address is the small one's with "mpic" replaced: ".../mpic/s1.jpg"
    // becomes ".../lpic/s1.jpg". An address without "mpic" stays as it is, and the cover is then
    // loaded from that.
    record.insert(QStringLiteral("largePictureLocation"),
                  VTJson::textOf(dict.value(QStringLiteral("picture")))
                      .replace(QLatin1String("mpic"), QLatin1String("lpic")));

    // An entry without "aid" is still accepted, but its record then has no aid, sid, ssid, length
    // or albumLocation, so readers of musicInfo must allow for their absence.
    if (dict.contains(QStringLiteral("aid"))) {
        if (!hasScalars(dict, {"aid", "sid", "ssid", "length", "album"}))
            return nullptr;
        const auto seconds = secondsOf(VTJson::textOf(dict.value(QStringLiteral("length"))));
        if (!seconds)
            return nullptr;
        record.insert(QStringLiteral("aid"), dict.value(QStringLiteral("aid")));
        record.insert(QStringLiteral("sid"), dict.value(QStringLiteral("sid")));
        record.insert(QStringLiteral("ssid"), dict.value(QStringLiteral("ssid")));
        // The entry gives seconds and the record holds milliseconds as a double: "215.5" becomes
        // 215500.0.
        record.insert(QStringLiteral("length"), *seconds * 1000.0);
        record.insert(QStringLiteral("albumLocation"),
                      douban_URL_prefix() + VTJson::textOf(dict.value(QStringLiteral("album"))));
    }

    const bool like = flagOf(VTJson::textOf(dict.value(QStringLiteral("like"))));
    // The constructor is private, so std::make_shared cannot reach it. The item must be owned by a
    // shared_ptr, because the cover download calls shared_from_this.
    return std::shared_ptr<VTPlayableItem>(new VTPlayableItem(url, std::move(record), like, coverTimeoutMs));
}

VTPlayableItem::~VTPlayableItem() {
    delegate_.store(nullptr);
    playState_.store(ItemPlayState::waitToPlay);
    stopObservingStatus();
}

QString VTPlayableItem::title() const {
    return VTJson::textOf(musicInfo_.value(QStringLiteral("title")));
}

VTImageData VTPlayableItem::cover() const {
    std::lock_guard lock(coverMutex_);
    return cover_;
}

void VTPlayableItem::setCover(const VTImageData& cover) {
    std::lock_guard lock(coverMutex_);
    cover_ = cover;
}

QString VTPlayableItem::douban_URL_prefix() {
    return VTConfig::current().musicSiteBase;
}

// The delegate, the record and a cover download under way are left alone; only the play state and
// the status reports are reset.
void VTPlayableItem::invalidItem() {
    playState_.store(ItemPlayState::waitToPlay);
    stopObservingStatus();
}

void VTPlayableItem::statusDidChange(int status) {
    writeDiagnostic(QStringLiteral("observeValue(forKeyPath:of:change:context:) :: %1 status changed to %2")
                        .arg(VTLogText::escaped(title()))
                        .arg(status));
    // Loaded once, so a setDelegate(nullptr) on another thread cannot make the pointer null
    // between the test and the call.
    if (VTPlayableItemDelegate* d = delegate_.load())
        d->playableItem(this, status);
}

void VTPlayableItem::prepareCoverWithCallbackBlock(std::function<void(const VTImageData& cover)> callback) {
    VTImageData current;
    {
        // The test for a cover, joining the waiters and claiming the download happen under one
        // lock. Otherwise a callback could be added just after finishCoverDownload had emptied the
        // list, and would wait for a download that is already over.
        std::lock_guard lock(coverMutex_);
        current = cover_;
        if (current.isNull()) {
            // A download under way serves this call too.
            coverWaiters_.push_back(std::move(callback));
            if (coverFetching_)
                return;
            coverFetching_ = true;
        }
    }
    // Called after the lock is released: the callback may use cover() or setCover(), which take
    // the same non-recursive mutex.
    if (!current.isNull()) {
        // NOLINTNEXTLINE(bugprone-use-after-move): it was moved only when no cover was there
        if (callback)
            callback(current);
        return;
    }

    VTHttpRequest request;
    request.url = QUrl(VTJson::textOf(musicInfo_.value(QStringLiteral("largePictureLocation"))));
    request.timeoutMs = coverTimeoutMs_;
    request.maxBodyBytes = VTHttpRequest::kImageBytes;
    request.allowCache = true;
    // The item stays alive until its download completes, as the callbacks may expect.
    auto self = shared_from_this();
    VTHttpClient::shared().send(request, [self](const VTHttpResponse& response) {
        // Only the body decides, not the status code: an error page with content goes to the
        // decoder below.
        if (!response.hasData || response.body.isEmpty()) {
            const QString reason = !response.hasData ? response.errorString : QStringLiteral("empty answer");
            writeDiagnostic(
                QStringLiteral("prepareCoverWithCallbackBlock failed to get album image with reason %1")
                    .arg(reason));
            // Once stored, the substitute counts as the cover, so later calls get it at once and
            // no new download starts.
            self->finishCoverDownload(VTImageData::fromFile(kAlbumFailImage));
        } else {
            // A body that is no image leaves the cover empty.
            self->finishCoverDownload(VTImageData::fromEncoded(response.body));
        }
    });
}

void VTPlayableItem::finishCoverDownload(const VTImageData& image) {
    std::vector<std::function<void(const VTImageData&)>> waiters;
    VTImageData result;
    {
        std::lock_guard lock(coverMutex_);
        if (!image.isNull())
            cover_ = image;
        // Waiters get the stored cover rather than the downloaded image, so when the download
        // gives a null image they still receive a cover that setCover stored meanwhile.
        result = cover_;
        // Emptying the list and clearing the flag under the same lock lets a waiter call
        // prepareCoverWithCallbackBlock again: it joins a fresh list and can start a new download
        // without disturbing the loop below.
        waiters.swap(coverWaiters_);
        coverFetching_ = false;
    }
    for (const auto& waiter : waiters)
        if (waiter)
            waiter(result);
}
