#include "platform/sqldb/internal/mysql_session_charset.h"

#include <algorithm>
#include <cctype>

namespace platform::sqldb::internal {
namespace {

constexpr std::array<std::string_view, 3> kNames = {"character_set_client", "character_set_connection",
                                                    "character_set_results"};

bool IsUtf8mb4(const std::optional<std::string>& set) {
  constexpr std::string_view kWant = "utf8mb4";
  return set && std::equal(set->begin(), set->end(), kWant.begin(), kWant.end(), [](unsigned char a, char b) {
           return std::tolower(a) == b;
         });
}

// A set as the refusal shows it: NULL for none, and at most 32 bytes of a name (the server's
// names are short; this bounds what a strange peer could make the text hold).
std::string Shown(const std::optional<std::string>& set) {
  if (!set) return "NULL";
  std::string out;
  for (const unsigned char c : set->substr(0, 32)) out.push_back(std::isprint(c) ? static_cast<char>(c) : '?');
  return out;
}

}  // namespace

os::Error SessionCharsetRefusal(std::string_view source, const std::array<std::optional<std::string>, 3>& sets) {
  const auto wrong = std::find_if(sets.begin(), sets.end(), [](const auto& s) { return !IsUtf8mb4(s); });
  if (wrong == sets.end()) return {};
  std::string text = "Error: ";
  if (!source.empty()) text += "data source [" + std::string(source) + "]: ";
  text += "the session's character set is " + Shown(*wrong) + ", not utf8mb4 (";
  for (size_t i = 0; i < sets.size(); ++i) {
    if (i > 0) text += ", ";
    text += std::string(kNames[i]) + "=" + Shown(sets[i]);
  }
  return os::Error::New(os::ErrorKind::kRefused, text + ")");
}

}  // namespace platform::sqldb::internal
