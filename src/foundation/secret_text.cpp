#include "foundation/secret_text.h"

#include <array>
#include <cctype>

namespace utils {
namespace {

constexpr size_t kMaxKeyLength = 64;

bool IsKeyChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
}

// Ends of a value in a connection string or URL.
bool EndsValue(char c) {
  return c == ';' || c == '&' || c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '"' || c == '\'';
}

// Ends of the part before "@" that may hold user:secret.
bool EndsUserInfo(char c) { return c == '/' || EndsValue(c) || c == '@' || c == ',' || c == '('; }

std::string Folded(std::string_view key) {
  std::string folded;
  for (const char c : key) {
    if (std::isalnum(static_cast<unsigned char>(c))) folded.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return folded;
}

// Replaces text[begin, end) by the mask; the position after the mask.
size_t Mask(std::string& text, size_t begin, size_t end) {
  text.replace(begin, end - begin, kSecretMask);
  return begin + kSecretMask.size();
}

size_t BackslashesBefore(std::string_view t, size_t at, size_t floor) {
  size_t n = 0;
  while (at > floor + n && t[at - 1 - n] == '\\') ++n;
  return n;
}

// The quote that closes a quoted text whose content starts at `at`: the position of the closing
// delimiter (npos when none). A text quoted with \" (a JSON text inside a JSON string) closes at
// a \" whose backslash is not itself escaped.
size_t ClosingQuote(std::string_view t, size_t at, char quote, bool escaped) {
  for (size_t i = t.find(quote, at); i != std::string_view::npos; i = t.find(quote, i + 1)) {
    const size_t slashes = BackslashesBefore(t, i, at);
    if (!escaped && slashes % 2 == 0) return i;
    if (escaped && slashes % 4 == 1) return i - 1;
  }
  return std::string_view::npos;
}

// user:secret@ -> user:****@, wherever the part before an "@" holds a colon.
void MaskUserInfo(std::string& text, size_t from) {
  for (size_t at = text.find('@', from); at != std::string::npos; at = text.find('@', at + 1)) {
    size_t begin = at;
    while (begin > from && !EndsUserInfo(text[begin - 1])) --begin;
    const size_t colon = text.find(':', begin);
    if (colon == std::string::npos || colon >= at || colon + 1 == at) continue;
    at = Mask(text, colon + 1, at);
  }
}

// password=secret -> password=****, for every key that IsSecretParam names; a quoted value is
// masked inside its quotes.
void MaskKeyValues(std::string& text, size_t from) {
  for (size_t eq = text.find('=', from); eq != std::string::npos; eq = text.find('=', eq + 1)) {
    size_t begin = eq;
    while (begin > from && IsKeyChar(text[begin - 1])) --begin;
    if (begin == eq || eq - begin > kMaxKeyLength || !IsSecretParam(std::string_view(text).substr(begin, eq - begin))) continue;
    const size_t value = eq + 1;
    if (value >= text.size()) break;
    const bool escaped = text.compare(value, 2, "\\\"") == 0;
    if (escaped || text[value] == '"' || text[value] == '\'') {
      const size_t content = value + (escaped ? 2 : 1);
      const size_t close = ClosingQuote(text, content, escaped ? '"' : text[value], escaped);
      if (close != std::string::npos && close > content) eq = Mask(text, content, close);
      continue;
    }
    size_t end = value;
    while (end < text.size() && !EndsValue(text[end]) && text.compare(end, 2, "\\\"") != 0) ++end;
    if (end > value) eq = Mask(text, value, end) - 1;
  }
}

// "password":"secret" -> "password":"****" for every member name that IsSecretKey names, also
// at the escaped level (\"password\":\"secret\"); a number or boolean becomes "****".
void MaskJsonMembers(std::string& text, size_t from) {
  for (size_t colon = text.find(':', from); colon != std::string::npos; colon = text.find(':', colon + 1)) {
    size_t k = colon;
    while (k > from && (text[k - 1] == ' ' || text[k - 1] == '\t')) --k;
    if (k == from || text[k - 1] != '"') continue;
    const bool escaped = k - 1 > from && text[k - 2] == '\\';
    const size_t key_end = escaped ? k - 2 : k - 1;
    const size_t open = key_end == 0 ? std::string::npos : text.rfind('"', key_end - 1);
    if (open == std::string::npos || open < from || key_end - open - 1 > kMaxKeyLength) continue;
    if (escaped != (open > from && text[open - 1] == '\\')) continue;
    if (!IsSecretKey(std::string_view(text).substr(open + 1, key_end - open - 1))) continue;

    size_t v = colon + 1;
    while (v < text.size() && (text[v] == ' ' || text[v] == '\t')) ++v;
    const std::string_view quote = escaped ? "\\\"" : "\"";
    if (text.compare(v, quote.size(), quote) == 0) {
      const size_t content = v + quote.size();
      const size_t close = ClosingQuote(text, content, '"', escaped);
      if (close != std::string::npos && close > content) colon = Mask(text, content, close);
      continue;
    }
    size_t end = v;
    while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '-' ||
                                 text[end] == '+' || text[end] == '.')) {
      ++end;
    }
    if (end == v || text.compare(v, end - v, "null") == 0) continue;
    text.replace(v, end - v, std::string(quote) + std::string(kSecretMask) + std::string(quote));
    colon = v;
  }
}

}  // namespace

bool IsSecretKey(std::string_view key) {
  const std::string folded = Folded(key);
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

bool IsSecretParam(std::string_view name) { return IsSecretKey(name) || Folded(name).ends_with("key"); }

void MaskSecretsInPlace(std::string& text, size_t from) {
  if (from >= text.size()) return;
  const std::string_view rest = std::string_view(text).substr(from);
  const bool at = rest.find('@') != std::string_view::npos;
  const bool eq = rest.find('=') != std::string_view::npos;
  const bool json = rest.find('"') != std::string_view::npos && rest.find(':') != std::string_view::npos;
  // Each step may move the text: rest is not used after this line.
  if (at) MaskUserInfo(text, from);
  if (eq) MaskKeyValues(text, from);
  if (json) MaskJsonMembers(text, from);
}

std::string MaskSecretText(std::string_view text) {
  std::string out(text);
  MaskSecretsInPlace(out);
  return out;
}

}  // namespace utils
