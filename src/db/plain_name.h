// dbutils::IsPlainName: the one test of a name that goes into SQL text unquoted (a column a
// request chooses, a table a backup names). A plain name is not empty and holds only ASCII
// letters, digits and "_", and what the caller's NameChars admit beyond them; no quote, blank,
// comment or operator can then end the name and begin another part of the statement.
#pragma once

#include <string_view>

namespace dbutils {

struct NameChars {
  std::string_view also;   // ASCII characters admitted beyond letters, digits and "_"
  bool non_ascii = false;  // bytes from 0x80 on (names in UTF-8)
};

inline bool IsPlainName(std::string_view name, NameChars chars = {}) {
  if (name.empty()) return false;
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                    (c >= 0x80 ? chars.non_ascii : chars.also.find(ch) != std::string_view::npos);
    if (!ok) return false;
  }
  return true;
}

}  // namespace dbutils
