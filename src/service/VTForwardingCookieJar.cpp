/*
 * Relays a network manager's cookie calls to a store held by reference, which must outlive the
 * jar; locking and matching happen there.
 */
#include "service/VTForwardingCookieJar.h"

#include "service/VTCookieStore.h"

VTForwardingCookieJar::VTForwardingCookieJar(VTCookieStore& store, QObject* parent)
    : QNetworkCookieJar(parent), store_(store) {}

QList<QNetworkCookie> VTForwardingCookieJar::cookiesForUrl(const QUrl& url) const {
    return store_.cookiesForUrl(url);
}

bool VTForwardingCookieJar::setCookiesFromUrl(const QList<QNetworkCookie>& cookieList, const QUrl& url) {
    return store_.setCookiesFromUrl(cookieList, url);
}

bool VTForwardingCookieJar::insertCookie(const QNetworkCookie& cookie) {
    store_.setCookie(cookie);
    // setCookie reports nothing back, so true does not prove the cookie was kept: an expired one
    // removes its stored namesake.
    return true;
}

bool VTForwardingCookieJar::updateCookie(const QNetworkCookie& cookie) {
    store_.setCookie(cookie);
    return true;
}

bool VTForwardingCookieJar::deleteCookie(const QNetworkCookie& cookie) {
    return store_.deleteCookie(cookie);
}
