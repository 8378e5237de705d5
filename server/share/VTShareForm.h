#pragma once
// Reads and checks the client's share form: the URL-encoded text inside the sealed "key".
//
// The form holds exactly the keys t, a, r, s, ss, i and al, each once ("im", the cover image,
// has no text form and is ignored when a client sends it). Values are percent-decoded strictly
// ("+" stays a plus sign) and must be valid UTF-8 without control characters, within the size
// limits below. "s" is lower-case hexadecimal without leading zeros, as "%lx" writes it; "ss" is
// letters and digits; "i" and "al" are empty or http(s) addresses.

#include "VTShareRecord.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

class VTShareForm {
public:
    static constexpr std::size_t kMaxTextBytes = 512;  // t, a, r after decoding
    static constexpr std::size_t kMaxUrlBytes = 1024;  // i, al after decoding
    static constexpr std::size_t kMaxFormBytes = 8192; // the whole plain form

    // The record, or nothing with a short reason in `why` (safe to log: it names no value).
    static std::optional<VTShareRecord> parse(std::string_view form, std::string* why = nullptr);

    static bool isValidUtf8(std::string_view text);
    static bool isSidHex(std::string_view text);
    // Strict percent-decoding; nothing for a malformed escape.
    static std::optional<std::string> percentDecode(std::string_view text);
};
