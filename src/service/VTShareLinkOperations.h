#pragma once
// The short-link request of a share (the VTService operation).

#include "base/VTExport.h"
#include "service/VTHttpClient.h"
#include "service/VTUrlEncoding.h"

#include <QString>

#include <functional>
#include <optional>

namespace VTService {

// Asks the share server for a short link to the song of `dict` (the share dictionary): GET to the
// server's root with the sealed form as "key" and dict's "s" as "sid", time-out 2 s. The callback
// runs exactly once, on the service queue, with the link when the server answered 200 with a
// non-empty body (read up to its first zero byte), and with none otherwise: a transport error, the
// time-out, another status, an empty body, or an answer that is no http(s) address. Without a
// share key and IV it answers none at once (on the service queue) and logs, once per run, that
// short links are off. The key and IV never reach a log or an error text. Any thread.
VANTLE_EXPORT void shareLinkWithDictionary(const VTParams& dict,
                                           std::function<void(const std::optional<QString>& link)> callback);

// The request shareLinkWithDictionary sends for `dict`: its address and its time-out; none without
// a usable share key and IV.
VANTLE_EXPORT std::optional<VTHttpRequest> shareLinkRequest(const VTParams& dict);

// The request timing (2 s; tests do not shorten it) and the longest answer taken as a link.
inline constexpr int kShareLinkTimeoutMs = 2000;
inline constexpr qsizetype kShareLinkMaxBytes = 2048;

} // namespace VTService
