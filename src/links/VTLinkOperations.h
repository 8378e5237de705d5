#pragma once
// Links of the "vantle" scheme: the VTService operations that open them.

#include "base/VTExport.h"

#include <QString>

#include <optional>

namespace VTService {

// Posts the "playspecial" request a vantle:// link names (song, album, musician, soundtrack,
// channel); false, after an alert, when the link is none of them.
VANTLE_EXPORT bool openVantleLink(const QString& link);
// The start value of a song link, cleaned to its alphabet; none when it cannot be one.
VANTLE_EXPORT std::optional<QString> cleanStartAttribute(const QString& start);

} // namespace VTService
