#include "platform/sqldb/internal/mysql_sql_mode.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace platform::sqldb::internal {
namespace {

// NO_BACKSLASH_ESCAPES and ANSI_QUOTES, and the combination modes that set ANSI_QUOTES (their
// other parts are listed on their own in the session's mode and stay).
constexpr std::array<std::string_view, 8> kDropped = {"NO_BACKSLASH_ESCAPES", "ANSI_QUOTES", "ANSI", "DB2",
                                                      "MAXDB",                "MSSQL",       "ORACLE", "POSTGRESQL"};

// Every write either stores what it was given or fails: without it the server cuts texts,
// stores zero dates and clamps numbers with a warning only.
constexpr std::string_view kStrictAll = "STRICT_ALL_TABLES";

std::string Upper(std::string_view mode) {
  std::string upper(mode);
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  return upper;
}

bool Dropped(std::string_view mode) {
  return std::find(kDropped.begin(), kDropped.end(), Upper(mode)) != kDropped.end();
}

}  // namespace

std::string SessionSqlMode(std::string_view server_mode) {
  std::string out;
  bool strict_all = false;
  size_t begin = 0;
  while (begin <= server_mode.size()) {
    size_t end = server_mode.find(',', begin);
    if (end == std::string_view::npos) end = server_mode.size();
    const std::string_view mode = server_mode.substr(begin, end - begin);
    if (!mode.empty() && !Dropped(mode)) {
      if (!out.empty()) out.push_back(',');
      out.append(mode);
      strict_all = strict_all || Upper(mode) == kStrictAll;
    }
    begin = end + 1;
  }
  if (!strict_all) out = out.empty() ? std::string(kStrictAll) : std::string(kStrictAll) + "," + out;
  return out;
}

std::string SetSessionSqlModeStatement(std::string_view mode) {
  const bool plain = std::all_of(mode.begin(), mode.end(), [](unsigned char c) {
    return std::isalnum(c) != 0 || c == '_' || c == ',';
  });
  if (!plain) return {};
  return "SET SESSION sql_mode='" + std::string(mode) + "'";
}

}  // namespace platform::sqldb::internal
