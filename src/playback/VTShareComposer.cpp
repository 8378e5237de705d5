/*
 * Turns a song record into a list of keyed texts, and that list into a web form address or a
 * clipboard copy. The share() that takes the record builds the list, waits for the short link and
 * returns to the main thread before it calls the other share(), which performs the target. The
 * text lines and forms look their values up by the keys shareDictionary() writes, so a key must
 * change in both places. Nothing is kept between calls: what a share needs travels in its lambdas.
 */
#include "playback/VTShareComposer.h"

#include "base/VTConfig.h"
#include "base/VTDesktopHooks.h"
#include "base/VTService.h"
#include "base/VTUrlOpener.h"
#include "service/VTShareLinkOperations.h"
#include "service/VTShareSeal.h"

namespace {
// The first pair with the key wins. A missing key gives an empty text rather than an error, so a
// misspelt key shows only as a gap in the shared text.
QString entry(const VTParams& dict, const char* key) {
    for (const auto& [k, v] : dict)
        if (k == QLatin1String(key))
            return v.toString();
    return {};
}

// Only texts and numbers pass; a missing value, a boolean or a list gives an empty text, even
// where QVariant could convert it. Seventeen significant digits keep any two different doubles
// apart, while a whole number such as 1234567.0 still reads 1234567.
QString recordText(const QVariantMap& record, const char* key) {
    const QVariant v = record.value(QLatin1String(key));
    switch (v.typeId()) {
    case QMetaType::QString:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return v.toString();
    case QMetaType::Double:
        return QString::number(v.toDouble(), 'g', 17);
    default:
        return QString();
    }
}

// The query arrives already encoded. Strict parsing takes it as it is and gives an invalid URL for
// a malformed one, where the tolerant mode would try to repair it. The path brings its own leading
// slash.
QUrl formURL(const QString& base, const char* path, const VTParams& form) {
    return QUrl(base + QLatin1String(path) + QLatin1Char('?') + VTShareSeal::encodedForm(form),
                QUrl::StrictMode);
}

void copyLink(const QString& link, const VTShareComposer::LinkCopiedNotice& notice) {
    const auto writer = VTDesktopHooks::installed().clipboardWriter;
    if (!writer || !writer(link))
        return; // no clipboard (headless): nothing copied, nothing announced
    if (notice)
        notice(link);
}
} // namespace

std::optional<VTParams> VTShareComposer::shareDictionary(const QVariantMap& musicInfo) {
    const QVariant sidValue = musicInfo.value(QStringLiteral("sid"));
    bool ok = false;
    qulonglong sid = 0;
    if (sidValue.typeId() == QMetaType::QString) {
        const QString text = sidValue.toString().trimmed();
        // isDigit() also accepts the digits of other scripts, which lie above '9'; the second test
        // leaves 0 to 9. Signs are refused here too, so "+5" gives no dictionary.
        for (const QChar c : text)
            if (!c.isDigit() || c.unicode() > '9')
                return std::nullopt;
        // An empty text passes the loop and is refused here, as is a number too large for 64 bits.
        sid = text.toULongLong(&ok);
    } else if (sidValue.typeId() == QMetaType::Int || sidValue.typeId() == QMetaType::LongLong ||
               sidValue.typeId() == QMetaType::UInt || sidValue.typeId() == QMetaType::ULongLong) {
        // Without this test -1 would wrap to 18446744073709551615 and be shared as
        // ffffffffffffffff. Types matching neither branch, such as a double, leave ok false.
        ok = sidValue.toLongLong() >= 0;
        sid = sidValue.toULongLong();
    }
    if (!ok)
        return std::nullopt;
    return VTParams{
        {QStringLiteral("t"), recordText(musicInfo, "title")},
        {QStringLiteral("a"), recordText(musicInfo, "albumtitle")},
        {QStringLiteral("r"), recordText(musicInfo, "artist")},
        {QStringLiteral("s"), QString::number(sid, 16)},
        {QStringLiteral("ss"), recordText(musicInfo, "ssid")},
        {QStringLiteral("i"), recordText(musicInfo, "largePictureLocation")},
        {QStringLiteral("al"), recordText(musicInfo, "albumLocation")},
    };
}

QString VTShareComposer::textLine(const VTParams& dict) {
    // The arg() with several texts fills all places in one pass, so a title that itself contains
    // "%2" stays as it is; chained calls would replace it with the artist.
    return QStringLiteral("%1 - %2 <%3>  ").arg(entry(dict, "t"), entry(dict, "r"), entry(dict, "a"));
}

QString VTShareComposer::hashtagLine(const VTParams& dict) {
    return QStringLiteral("#nowplaying# #vantle# %1 - %2 <%3>")
        .arg(entry(dict, "t"), entry(dict, "r"), entry(dict, "a"));
}

std::optional<QUrl> VTShareComposer::targetURL(int index, const QString& link, const VTParams& dict) {
    const VTConfig& c = VTConfig::current();
    const QString text = textLine(dict);
    switch (index) {
    case kShareTargetMicroblog:
        return formURL(c.microblogBase, "/!service/share",
                       {{QStringLiteral("name"), text},
                        {QStringLiteral("href"), link},
                        {QStringLiteral("image"), entry(dict, "i")}});
    case kShareTargetFanfou:
        return formURL(c.fanfouBase, "/sharer",
                       {{QStringLiteral("d"), text},
                        {QStringLiteral("t"), entry(dict, "t")},
                        {QStringLiteral("u"), link}});
    case kShareTargetSinaWeibo:
        return formURL(c.sinaWeiboBase, "/share/share.php",
                       {{QStringLiteral("title"), QStringLiteral("%1 ( %2 )").arg(hashtagLine(dict), link)}});
    case kShareTargetTwitter:
        return formURL(c.twitterBase, "/home",
                       {{QStringLiteral("status"), QStringLiteral("%1 ( %2 )").arg(text, link)}});
    case kShareTargetFacebook:
    case kShareTargetFacebookService:
        return formURL(c.facebookBase, "/sharer.php",
                       {{QStringLiteral("t"), text}, {QStringLiteral("u"), link}});
    case kShareTargetTwitterService:
        // No separator is added: the two spaces that end textLine() keep the link apart from the
        // album.
        return formURL(c.twitterBase, "/home", {{QStringLiteral("status"), text + link}});
    // Differs from kShareTargetSinaWeibo only in the two spaces before the closing bracket.
    case kShareTargetSinaWeiboService:
        return formURL(
            c.sinaWeiboBase, "/share/share.php",
            {{QStringLiteral("title"), QStringLiteral("%1 ( %2  )").arg(hashtagLine(dict), link)}});
    default:
        return std::nullopt;
    }
}

void VTShareComposer::share(int index, const QVariantMap& musicInfo, LinkCopiedNotice notice,
                            Finished finished) {
    const std::optional<VTParams> dict = shareDictionary(musicInfo);
    // In this case finished runs before share() returns, so the caller must be ready for it by
    // then.
    if (!dict) {
        if (finished)
            finished();
        return;
    }
    // The lambda keeps its own copy of the dictionary, since the local one may be gone when the
    // answer comes.
    VTService::shareLinkWithDictionary(
        *dict, [index, dict = *dict, notice = std::move(notice),
                finished = std::move(finished)](const std::optional<QString>& link) {
            // The share step touches the clipboard and the browser: it runs on the main thread.
            VTService::performOnMainQueue([index, dict, notice, finished, link] {
                // Without a link the other targets fall back to the album address in "al"; the
                // copy target is skipped, so that address never reaches the clipboard as if it
                // were the short link.
                if (link || index != kShareTargetCopyLink)
                    share(index, link.value_or(entry(dict, "al")), dict, notice);
                if (finished)
                    finished();
            });
        });
}

void VTShareComposer::share(int index, const QString& shareItem, const VTParams& sharedict,
                            const LinkCopiedNotice& notice) {
    // Must come before targetURL(), which has no address for this index.
    if (index == kShareTargetCopyLink) {
        copyLink(shareItem, notice);
        return;
    }
    if (const std::optional<QUrl> url = targetURL(index, shareItem, sharedict))
        VTUrlOpener::openURL(*url);
}
