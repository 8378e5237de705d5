#pragma once
// A web image loader for the record windows until the panel's AsyncLoadImageWithURLString is
// available; same contract.
//
// Each call gets its own worker thread ("VTImageLoad") that fetches the address with a blocking GET
// (3 s time-out) and decodes the body there; only http and https addresses are fetched, and a body
// above kMaxBytes is refused. The callback then runs on the main thread with the image, or a null
// image on any failure (the failure is logged). It is dropped when context was destroyed first.

#include <QImage>
#include <QObject>
#include <QString>

#include <functional>

class VTInterimImageLoader {
public:
    VTInterimImageLoader() = delete;

    static constexpr qsizetype kMaxBytes = 8 * 1024 * 1024;

    static void load(const QString& url, QObject* context, std::function<void(const QImage&)> callback);

    // The decoding the loader does: a null image for no body, a body above kMaxBytes, or one that is
    // not an image. Any thread.
    static QImage decode(const QByteArray& body);
};
