#pragma once
// The album window's detail fetch: the album request to the music data host, the reading of its
// answer and what the view shows of it (VTAlbumDetailView).
//
// fetchDetail() returns at once: the request runs on the HTTP client (5 s time-out, an answer of
// at most a JSON answer's size), its answer is parsed and read on the client's completion context,
// and the result reaches the view on the main thread. One fetch at a time: while one is under way
// another is refused and nothing is sent. The HTTP status is not examined: a JSON body is shown
// whatever the status; a transport failure (the time-out and an oversized answer included) is
// logged and leaves the details shown as they were. A controller destroyed during a fetch calls
// nothing when its answer arrives.

#include "base/VTExport.h"

#include <QObject>
#include <QString>

class VTAlbumDetailView;

class VANTLE_EXPORT VTAlbumDetailController : public QObject {
    Q_OBJECT
public:
    static constexpr int kDetailTimeoutMs = 5000;

    // view: not owned; it must outlive the controller. Construct and use on the main thread.
    explicit VTAlbumDetailController(VTAlbumDetailView* view, QObject* parent = nullptr);
    ~VTAlbumDetailController() override;

    // Starts the request for album `aid` at the configured music data host; false (and nothing
    // sent) while a fetch of this controller is under way.
    bool fetchDetail(const QString& aid);
    bool isFetching() const { return fetching_; }

Q_SIGNALS:
    // After the view got a fetch's result, however the fetch ended.
    void fetchFinished();

private:
    struct Outcome;
    void finish(const Outcome& outcome);

    VTAlbumDetailView* view_;
    // The non-blocking exclusion of the fetch: set and cleared on the main thread only.
    bool fetching_ = false;
};
