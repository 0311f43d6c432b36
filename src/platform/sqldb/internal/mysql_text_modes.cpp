#include "platform/sqldb/internal/mysql_text_modes.h"

namespace platform::sqldb::internal {

TextModes TextModesOfSqlMode(std::string_view mode) {
  TextModes out;
  size_t at = 0;
  while (at <= mode.size()) {
    const size_t comma = mode.find(',', at);
    const std::string_view name = mode.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at);
    if (name == "NO_BACKSLASH_ESCAPES") out.no_backslash_escapes = true;
    if (name == "ANSI_QUOTES") out.ansi_quotes = true;
    if (comma == std::string_view::npos) break;
    at = comma + 1;
  }
  return out;
}

}  // namespace platform::sqldb::internal
