// HTTP dates (RFC 7231 section 7.1.1.1): the preferred form "Sun, 06 Nov 1994 08:49:37 GMT",
// which replies carry, and the two obsolete forms that a request may still use, RFC 850
// ("Sunday, 06-Nov-94 08:49:37 GMT") and asctime ("Sun Nov  6 08:49:37 1994"). Times are
// whole Unix seconds in UTC; no locale is involved.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::http {

std::string FormatHttpDate(int64_t unix_sec);

// The Unix second of a date in any of the three forms; nothing for any other text. A two-digit
// RFC 850 year counts as 19xx from 70 on, else 20xx. The weekday is read but not checked.
std::optional<int64_t> ParseHttpDate(std::string_view text);

}  // namespace platform::http
