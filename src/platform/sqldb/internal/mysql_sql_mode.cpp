#include "platform/sqldb/internal/mysql_sql_mode.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

namespace platform::sqldb::internal {
namespace {

constexpr std::string_view kNoBackslashEscapes = "NO_BACKSLASH_ESCAPES";
constexpr std::string_view kAnsiQuotes = "ANSI_QUOTES";
constexpr std::string_view kStrictAll = "STRICT_ALL_TABLES";

// The modes a session may keep, in the order the server lists its modes. The two reading
// modes stand in their places but follow the session's reading, not this list.
constexpr std::array<std::string_view, 13> kOrdered = {
    kAnsiQuotes,          "IGNORE_BAD_TABLE_OPTIONS", "ONLY_FULL_GROUP_BY", "NO_DIR_IN_CREATE",
    "NO_AUTO_VALUE_ON_ZERO", kNoBackslashEscapes,     "STRICT_TRANS_TABLES", kStrictAll,
    "NO_ZERO_IN_DATE",    "NO_ZERO_DATE",             "ERROR_FOR_DIVISION_BY_ZERO", "NO_AUTO_CREATE_USER",
    "NO_ENGINE_SUBSTITUTION"};

std::vector<std::string> UpperModes(std::string_view list) {
  std::vector<std::string> modes;
  size_t begin = 0;
  while (begin <= list.size()) {
    size_t end = list.find(',', begin);
    if (end == std::string_view::npos) end = list.size();
    std::string mode(list.substr(begin, end - begin));
    std::transform(mode.begin(), mode.end(), mode.begin(), [](unsigned char c) { return std::toupper(c); });
    if (!mode.empty()) modes.push_back(std::move(mode));
    begin = end + 1;
  }
  return modes;
}

bool Holds(const std::vector<std::string>& modes, std::string_view mode) {
  return std::find(modes.begin(), modes.end(), mode) != modes.end();
}

}  // namespace

SessionReading ServerReading(std::string_view server_mode) {
  const std::vector<std::string> modes = UpperModes(server_mode);
  return SessionReading{Holds(modes, kNoBackslashEscapes), Holds(modes, kAnsiQuotes)};
}

std::string SessionSqlMode(std::string_view server_mode, const SessionReading& reading) {
  const std::vector<std::string> modes = UpperModes(server_mode);
  std::string out;
  for (const std::string_view mode : kOrdered) {
    bool keep = Holds(modes, mode);
    if (mode == kNoBackslashEscapes) keep = reading.no_backslash_escapes;
    if (mode == kAnsiQuotes) keep = reading.ansi_quotes;
    if (mode == kStrictAll) keep = true;
    if (!keep) continue;
    if (!out.empty()) out.push_back(',');
    out.append(mode);
  }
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
