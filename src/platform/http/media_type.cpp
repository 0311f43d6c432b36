#include "platform/http/media_type.h"

#include <string_view>
#include <utility>

#include "platform/http/url.h"
#include "platform/text/trim.h"

namespace platform::http {
namespace {

bool IsTSpecial(char c) {
  return std::string_view("()<>@,;:\\\"/[]?=").find(c) != std::string_view::npos;
}

bool IsTokenChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u > 0x20 && u < 0x7f && !IsTSpecial(c);
}

using text::TrimLeft;

// The white space around a type and its parameters.
constexpr std::string_view kSpaces = " \t\r\n\v\f";

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view ConsumeToken(std::string_view& s) {
  size_t n = 0;
  while (n < s.size() && IsTokenChar(s[n])) ++n;
  const std::string_view token = s.substr(0, n);
  s.remove_prefix(n);
  return token;
}

// A token or a quoted string; false (s unchanged) when there is neither.
bool ConsumeValue(std::string_view& s, std::string& out) {
  if (s.empty()) return false;
  if (s.front() != '"') {
    const std::string_view token = ConsumeToken(s);
    out.assign(token);
    return !token.empty();
  }
  out.clear();
  for (size_t i = 1; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '"') {
      s.remove_prefix(i + 1);
      return true;
    }
    if (c == '\\' && i + 1 < s.size() && IsTSpecial(s[i + 1])) {
      out.push_back(s[++i]);
      continue;
    }
    if (c == '\r' || c == '\n') return false;
    out.push_back(c);
  }
  return false;  // no closing quote
}

os::Error Invalid(std::string text) { return os::Error::New(os::ErrorKind::kInvalidInput, std::move(text)); }

os::Error CheckType(std::string_view type) {
  std::string_view rest = type;
  if (ConsumeToken(rest).empty()) return Invalid("mime: no media type");
  if (rest.empty()) return {};
  if (rest.front() != '/') return Invalid("mime: expected slash after first token");
  rest.remove_prefix(1);
  if (ConsumeToken(rest).empty()) return Invalid("mime: expected token after slash");
  if (!rest.empty()) return Invalid("mime: unexpected content after media subtype");
  return {};
}

// charset'language'percent-encoded, for UTF-8 and US-ASCII only.
bool Decode2231(std::string_view v, std::string& out) {
  const size_t q1 = v.find('\'');
  if (q1 == std::string_view::npos) return false;
  const size_t q2 = v.find('\'', q1 + 1);
  if (q2 == std::string_view::npos) return false;
  const std::string charset = Lower(v.substr(0, q1));
  if (charset != "utf-8" && charset != "us-ascii") return false;
  return !Unescape(v.substr(q2 + 1), EscapeMode::kPath, out);
}

// The value of one parameter given in RFC 2231 pieces ("name*", or "name*0", "name*1*" ...).
bool Stitch(const std::string& name, const std::map<std::string, std::string>& pieces, std::string& out) {
  if (auto single = pieces.find(name + "*"); single != pieces.end()) return Decode2231(single->second, out);
  out.clear();
  bool valid = false;
  for (int n = 0;; ++n) {
    const std::string simple = name + "*" + std::to_string(n);
    if (auto it = pieces.find(simple); it != pieces.end()) {
      valid = true;
      out += it->second;
      continue;
    }
    auto it = pieces.find(simple + "*");
    if (it == pieces.end()) break;
    valid = true;
    std::string decoded;
    if (n == 0 ? Decode2231(it->second, decoded) : !Unescape(it->second, EscapeMode::kPath, decoded)) {
      out += decoded;
    }
  }
  return valid;
}

bool Store(std::map<std::string, std::string>& into, std::string key, std::string value) {
  auto [it, added] = into.try_emplace(std::move(key), value);
  return added || it->second == value;
}

// The essence of a Content-Type value ("Text/Plain ; a=json" is "text/plain").
std::string MediaTypeEssence(std::string_view content_type) {
  const auto is_http_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  std::string_view essence = content_type.substr(0, content_type.find(';'));
  while (!essence.empty() && is_http_space(essence.front())) essence.remove_prefix(1);
  while (!essence.empty() && is_http_space(essence.back())) essence.remove_suffix(1);
  return Lower(essence);
}

}  // namespace

os::Error ParseMediaType(std::string_view value, MediaType& out) {
  const size_t semi = value.find(';');
  const std::string_view base = value.substr(0, semi);
  out.type = Lower(text::Trim(base, kSpaces));
  out.params.clear();
  if (os::Error err = CheckType(out.type)) return err;

  // Parameters with a "*" in their name, by the name before it.
  std::map<std::string, std::map<std::string, std::string>> pieces;
  std::string_view rest = value.substr(base.size());
  for (;;) {
    rest = TrimLeft(rest, kSpaces);
    if (rest.empty()) break;
    if (rest == ";") break;  // a trailing semicolon
    std::string_view cur = rest;
    if (cur.front() != ';') return Invalid("mime: invalid media parameter");
    cur = TrimLeft(cur.substr(1), kSpaces);
    if (cur.empty()) break;
    const std::string key = Lower(ConsumeToken(cur));
    cur = TrimLeft(cur, kSpaces);
    if (key.empty() || cur.empty() || cur.front() != '=') return Invalid("mime: invalid media parameter");
    cur = TrimLeft(cur.substr(1), kSpaces);
    std::string val;
    if (!ConsumeValue(cur, val)) return Invalid("mime: invalid media parameter");
    const size_t star = key.find('*');
    if (star == 0) return Invalid("mime: invalid media parameter");  // "*0*=x" names no parameter
    auto& into = star == std::string::npos ? out.params : pieces[key.substr(0, star)];
    if (!Store(into, key, std::move(val))) return Invalid("mime: duplicate parameter name");
    rest = cur;
  }
  for (const auto& [name, parts] : pieces) {
    std::string stitched;
    if (Stitch(name, parts, stitched)) out.params[name] = std::move(stitched);
  }
  return {};
}

bool IsJSONMediaType(std::string_view content_type) {
  const std::string essence = MediaTypeEssence(content_type);
  // What a browser sends cross-site without asking first (a form, a "no-cors" fetch): never JSON,
  // so that a page of another site cannot get its body read as a command.
  if (essence == "text/plain" || essence == "multipart/form-data" || essence == "application/x-www-form-urlencoded") {
    return false;
  }
  return essence.find("json") != std::string::npos;
}

}  // namespace platform::http
