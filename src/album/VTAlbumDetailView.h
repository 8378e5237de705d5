#pragma once
// What the album window's detail tab shows of an album request, as a view the GUI implements.
//
// Every call arrives on the main thread. Texts are outside text: show them as plain text.

#include "base/VTExport.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

class VANTLE_EXPORT VTAlbumDetailView {
public:
    virtual ~VTAlbumDetailView() = default;

    // The spinner runs from the request's start (true) until its result is shown (false).
    virtual void setDetailProgress(bool running) = 0;
    // The status line: the text of "GET_DETAIL_FAILED", "PARSE_DETAIL_FAILED" or
    // "PARSE_DETAIL_SUCCESS".
    virtual void setDetailStatus(const QString& text) = 0;
    // A readable answer, to show in place of the previous one: row label text -> value (rows the
    // answer lacks are missing), the summary (none when the answer has none) and the track titles
    // in the answer's order. Not called when the request failed: the details shown stay.
    virtual void displayDetailView(const QMap<QString, QString>& info, const std::optional<QString>& summary,
                                   const QStringList& tracks) = 0;
};
