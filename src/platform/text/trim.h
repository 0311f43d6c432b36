// platform::text::Trim, TrimLeft, TrimRight: a text without the leading and/or trailing bytes
// that occur in a cut set (ASCII cut sets only: the bytes are compared one by one). The one
// trimming of every layer (utils::Trim is this one); the result views the same bytes as s.
#pragma once

#include <string_view>

namespace platform::text {

// The blanks that separate items of an HTTP header field value (optional white space).
inline constexpr std::string_view kHeaderBlanks = " \t";

inline std::string_view TrimLeft(std::string_view s, std::string_view cutset) {
  const size_t first = s.find_first_not_of(cutset);
  return first == std::string_view::npos ? std::string_view() : s.substr(first);
}

inline std::string_view TrimRight(std::string_view s, std::string_view cutset) {
  const size_t last = s.find_last_not_of(cutset);
  return last == std::string_view::npos ? std::string_view() : s.substr(0, last + 1);
}

inline std::string_view Trim(std::string_view s, std::string_view cutset) {
  return TrimRight(TrimLeft(s, cutset), cutset);
}

}  // namespace platform::text
