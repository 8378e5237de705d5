/*
 * Checks an address with isOpenable, then hands it to the installed opener or, without one, prints
 * it.
 */
#include "base/VTUrlOpener.h"

#include "base/VTDesktopHooks.h"
#include "base/VTErrorLog.h"

#include <cstdio>

bool VTUrlOpener::isOpenable(const QUrl& url) {
    const QString scheme = url.scheme();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

bool VTUrlOpener::openURL(const QUrl& url) {
    if (!isOpenable(url)) {
        // RemoveUserInfo keeps a user name and password in the address out of the log.
        VTErrorLog::logErrorWith(QStringLiteral("VTUrlOpener"), QStringLiteral("openURL"),
                                 QStringLiteral("refused to open a non-web address: ") +
                                     url.toDisplayString(QUrl::RemoveUserInfo));
        return false;
    }
    const auto opener = VTDesktopHooks::installed().urlOpener;
    if (opener)
        return opener(url);
    const QByteArray line = "Open URL: " + url.toEncoded() + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    // Flushed so that a program reading a pipe gets the line at once.
    std::fflush(stdout);
    return true;
}
