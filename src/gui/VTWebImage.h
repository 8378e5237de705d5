#pragma once
// Images from the web, loaded in the background (covers, account pictures, captchas).
//
// AsyncLoadImageWithURLString starts a worker of its own for every call, so several loads run side
// by side. The worker fetches the address with a GET (time-out 3 s of inactivity), reads at most
// kMaximumBodyBytes and decodes the body there, refusing pictures larger than kMaximumDimension on
// a side. A failed fetch is written to the error log. The callback then runs on the main thread
// with the image, or a null image when there is none (no body, not an image, too large, refused).
// Only http and https addresses are fetched; any other calls back with a null image at once
// (queued). With a context object, the callback is skipped once the context is gone.

#include <QImage>
#include <QObject>
#include <QString>

#include <functional>

class VTWebImage {
public:
    using Callback = std::function<void(const QImage& image)>;

    static constexpr qint64 kMaximumBodyBytes = 8 * 1024 * 1024;
    static constexpr int kMaximumDimension = 4096;
    static constexpr int kTimeoutMs = 3000;

    VTWebImage() = delete;

    static void AsyncLoadImageWithURLString(const QString& url, Callback callback,
                                            QObject* context = nullptr);

    // Decodes an image body the way a load does: a null image for anything that is not an image
    // of acceptable size.
    static QImage decode(const QByteArray& body);
};
