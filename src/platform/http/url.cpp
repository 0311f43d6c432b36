#include "platform/http/url.h"

#include <strings.h>

#include <algorithm>

namespace platform::http {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr char kHex[] = "0123456789ABCDEF";

// Letters, digits and "-_.~" (RFC 3986 section 2.3).
bool IsUnreserved(unsigned char c) {
  return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '-' || c == '_' || c == '.' ||
         c == '~';
}

void AppendEscaped(std::string& out, unsigned char c) {
  out.push_back('%');
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 15]);
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

// Bytes a request line cannot carry as they are: controls, space, non-ASCII and the characters
// that URLs never hold unescaped.
bool NeedsEscapeInTarget(unsigned char c) {
  return c <= 0x20 || c >= 0x7f ||
         std::string_view("\"<>\\^`{|}").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

std::string Unescape(std::string_view in, EscapeMode mode, std::string& out) {
  out.clear();
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    const char c = in[i];
    if (c == '%') {
      const int hi = i + 1 < in.size() ? HexValue(in[i + 1]) : -1;
      const int lo = i + 2 < in.size() ? HexValue(in[i + 2]) : -1;
      if (hi < 0 || lo < 0) return "invalid URL escape \"" + std::string(in.substr(i, 3)) + "\"";
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else if (c == '+' && mode == EscapeMode::kQuery) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return {};
}

std::string QueryEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (IsUnreserved(c)) {
      out.push_back(ch);
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      AppendEscaped(out, c);
    }
  }
  return out;
}

std::string PathEscape(std::string_view path) {
  static constexpr std::string_view kPathMarks = "$&+,/:;=@";
  std::string out;
  out.reserve(path.size());
  for (const char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    if (IsUnreserved(c) || kPathMarks.find(ch) != std::string_view::npos) {
      out.push_back(ch);
    } else {
      AppendEscaped(out, c);
    }
  }
  return out;
}

const std::string& QueryValues::Get(std::string_view name) const {
  static const std::string kEmpty;
  for (const auto& [n, v] : pairs_) {
    if (n == name) return v;
  }
  return kEmpty;
}

bool QueryValues::Has(std::string_view name) const {
  return std::any_of(pairs_.begin(), pairs_.end(), [&](const Pair& p) { return p.first == name; });
}

std::vector<std::string> QueryValues::Values(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [n, v] : pairs_) {
    if (n == name) out.push_back(v);
  }
  return out;
}

std::string ParseQuery(std::string_view raw, QueryValues& out) {
  std::string first_error;
  while (!raw.empty()) {
    const size_t amp = raw.find('&');
    const std::string_view pair = raw.substr(0, amp);
    raw = amp == std::string_view::npos ? std::string_view() : raw.substr(amp + 1);
    if (pair.empty()) continue;
    const size_t eq = pair.find('=');
    std::string name, value;
    std::string error = Unescape(pair.substr(0, eq), EscapeMode::kQuery, name);
    if (error.empty() && eq != std::string_view::npos) {
      error = Unescape(pair.substr(eq + 1), EscapeMode::kQuery, value);
    }
    if (!error.empty()) {
      if (first_error.empty()) first_error = std::move(error);
      continue;
    }
    out.Add(std::move(name), std::move(value));
  }
  return first_error;
}

std::string ParseRequestTarget(std::string_view target, RequestTarget& out) {
  if (target == "*") {
    out = RequestTarget{"*", ""};
    return {};
  }
  bool absolute = false;
  for (const std::string_view scheme : {"http://", "https://"}) {
    if (StartsWithNoCase(target, scheme)) {
      absolute = true;
      const size_t start = target.find_first_of("/?", scheme.size());
      target = start == std::string_view::npos ? std::string_view() : target.substr(start);
      break;
    }
  }
  if (!absolute && (target.empty() || target.front() != '/')) return "invalid request target";
  const size_t q = target.find('?');
  std::string_view path = target.substr(0, q);
  out.raw_query = q == std::string_view::npos ? std::string() : std::string(target.substr(q + 1));
  return Unescape(path.empty() ? "/" : path, EscapeMode::kPath, out.path);
}

std::string ParseHttpUrl(std::string_view url, HttpUrl& out) {
  const std::string quoted = "url \"" + std::string(url) + "\": ";
  if (StartsWithNoCase(url, "https://")) return quoted + "https is not supported";
  if (!StartsWithNoCase(url, "http://")) return quoted + "only http:// URLs are supported";
  std::string_view rest = url.substr(7);
  rest = rest.substr(0, rest.find('#'));
  const size_t end = rest.find_first_of("/?");
  const std::string_view authority = rest.substr(0, end);
  const std::string_view target = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  if (authority.find('@') != std::string_view::npos) return quoted + "user information is not supported";
  if (std::any_of(authority.begin(), authority.end(),
                  [](char c) { return NeedsEscapeInTarget(static_cast<unsigned char>(c)); })) {
    return quoted + "invalid host";
  }
  if (authority.empty()) return quoted + "missing host";

  out.authority.assign(authority);
  const size_t bracket = authority.rfind(']');
  const size_t colon = authority.rfind(':');
  const bool has_port =
      colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket);
  std::string_view host = has_port ? authority.substr(0, colon) : authority;
  out.port = has_port ? std::string(authority.substr(colon + 1)) : std::string("80");
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host.empty() || out.port.empty()) return quoted + "missing host or port";
  out.host.assign(host);

  out.target.clear();
  if (target.empty() || target.front() == '?') out.target.push_back('/');
  for (const char ch : target) {
    const auto c = static_cast<unsigned char>(ch);
    if (NeedsEscapeInTarget(c)) {
      AppendEscaped(out.target, c);
    } else {
      out.target.push_back(ch);
    }
  }
  return {};
}

}  // namespace platform::http
