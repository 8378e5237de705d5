#pragma once
// The cookie jar of one QNetworkAccessManager: it keeps nothing itself and forwards every call to
// the shared VTCookieStore, so every manager of every thread sees the same cookies.

#include "base/VTExport.h"

#include <QNetworkCookieJar>

class VTCookieStore;

class VANTLE_EXPORT VTForwardingCookieJar : public QNetworkCookieJar {
    Q_OBJECT
public:
    explicit VTForwardingCookieJar(VTCookieStore& store, QObject* parent = nullptr);

    QList<QNetworkCookie> cookiesForUrl(const QUrl& url) const override;
    bool setCookiesFromUrl(const QList<QNetworkCookie>& cookieList, const QUrl& url) override;
    bool insertCookie(const QNetworkCookie& cookie) override;
    bool updateCookie(const QNetworkCookie& cookie) override;
    bool deleteCookie(const QNetworkCookie& cookie) override;

private:
    VTCookieStore& store_;
};
