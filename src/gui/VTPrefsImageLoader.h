#pragma once
// Web pictures for the preference window (the captcha), loaded off the interface thread.
//
// AsyncLoadImageWithURLString fetches the address on a worker of its own with a blocking GET
// (3 s inactivity time-out), logs a transport failure, and calls the callback on the main thread
// with the decoded picture, or a null image when there is no body or it is no picture. Only http
// and https are fetched; the body is capped. The callback runs only while `context` lives.

#include <QImage>
#include <QObject>
#include <QString>

#include <functional>

class VTPrefsImageLoader {
public:
    VTPrefsImageLoader() = delete;

    static void AsyncLoadImageWithURLString(const QString& url, QObject* context,
                                            std::function<void(const QImage& image)> callback);

    // The largest picture body accepted.
    static constexpr qsizetype kMaximumBodyBytes = 4 * 1024 * 1024;
};
