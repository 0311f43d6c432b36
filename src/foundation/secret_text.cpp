#include "foundation/secret_text.h"

#include <array>
#include <cctype>

namespace utils {
namespace {

bool IsKeyChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
}

// Ends of a value in a connection string or URL.
bool EndsValue(char c) {
  return c == ';' || c == '&' || c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '"' || c == '\'';
}

// Ends of the part before "@" that may hold user:secret.
bool EndsUserInfo(char c) { return c == '/' || EndsValue(c) || c == '@' || c == ',' || c == '('; }

// user:secret@ -> user:****@, wherever the part before an "@" holds a colon.
std::string MaskUserInfo(std::string text) {
  for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + 1)) {
    size_t begin = at;
    while (begin > 0 && !EndsUserInfo(text[begin - 1])) --begin;
    const size_t colon = text.find(':', begin);
    if (colon == std::string::npos || colon >= at || colon + 1 == at) continue;
    text.replace(colon + 1, at - colon - 1, kSecretMask);
    at = colon + 1 + kSecretMask.size();
  }
  return text;
}

// password=secret -> password=****, for every key that IsSecretKey names.
std::string MaskKeyValues(std::string text) {
  for (size_t eq = text.find('='); eq != std::string::npos; eq = text.find('=', eq + 1)) {
    size_t begin = eq;
    while (begin > 0 && IsKeyChar(text[begin - 1])) --begin;
    if (begin == eq || !IsSecretKey(std::string_view(text).substr(begin, eq - begin))) continue;
    size_t end = eq + 1;
    while (end < text.size() && !EndsValue(text[end])) ++end;
    if (end == eq + 1) continue;
    text.replace(eq + 1, end - eq - 1, kSecretMask);
    eq += kSecretMask.size();
  }
  return text;
}

}  // namespace

bool IsSecretKey(std::string_view key) {
  std::string folded;
  for (const char c : key) {
    if (std::isalnum(static_cast<unsigned char>(c))) folded.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  // An SNMP community is the agent's password.
  static constexpr std::array<std::string_view, 10> kWords = {"password",  "passwd",     "pwd",
                                                              "secret",    "token",      "apikey",
                                                              "accesskey", "privatekey", "credential",
                                                              "community"};
  for (const auto word : kWords) {
    if (folded.find(word) != std::string::npos) return true;
  }
  return folded == "pass";
}

std::string MaskSecretText(std::string_view text) {
  if (text.find_first_of("@=") == std::string_view::npos) return std::string(text);
  return MaskKeyValues(MaskUserInfo(std::string(text)));
}

}  // namespace utils
