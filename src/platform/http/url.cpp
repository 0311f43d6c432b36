#include "platform/http/url.h"

#include <algorithm>
#include <boost/beast/core/detail/base64.hpp>
#include <cctype>

#include "platform/net/authority.h"
#include "platform/net/name_case.h"
#include "platform/net/port.h"

namespace platform::http {
namespace {

using net::StartsWithNoCase;

os::Error Invalid(std::string text) { return os::Error::New(os::ErrorKind::kInvalidInput, std::move(text)); }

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

// Bytes a request line cannot carry as they are: controls, space, non-ASCII and the characters
// that URLs never hold unescaped.
bool NeedsEscapeInTarget(unsigned char c) {
  return c <= 0x20 || c >= 0x7f ||
         std::string_view("\"<>\\^`{|}").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

os::Error Unescape(std::string_view in, EscapeMode mode, std::string& out) {
  out.clear();
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    const char c = in[i];
    if (c == '%') {
      const int hi = i + 1 < in.size() ? HexValue(in[i + 1]) : -1;
      const int lo = i + 2 < in.size() ? HexValue(in[i + 2]) : -1;
      if (hi < 0 || lo < 0) return Invalid("invalid URL escape \"" + std::string(in.substr(i, 3)) + "\"");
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

os::Error ParseQuery(std::string_view raw, QueryValues& out) {
  os::Error first_error;
  while (!raw.empty()) {
    const size_t amp = raw.find('&');
    const std::string_view pair = raw.substr(0, amp);
    raw = amp == std::string_view::npos ? std::string_view() : raw.substr(amp + 1);
    if (pair.empty()) continue;
    const size_t eq = pair.find('=');
    std::string name, value;
    os::Error error = Unescape(pair.substr(0, eq), EscapeMode::kQuery, name);
    if (!error && eq != std::string_view::npos) {
      error = Unescape(pair.substr(eq + 1), EscapeMode::kQuery, value);
    }
    if (error) {
      if (!first_error) first_error = std::move(error);
      continue;
    }
    out.Add(std::move(name), std::move(value));
  }
  return first_error;
}

os::Error ParseRequestTarget(std::string_view target, RequestTarget& out) {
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
  if (!absolute && (target.empty() || target.front() != '/')) return Invalid("invalid request target");
  const size_t q = target.find('?');
  std::string_view path = target.substr(0, q);
  out.raw_query = q == std::string_view::npos ? std::string() : std::string(target.substr(q + 1));
  return Unescape(path.empty() ? "/" : path, EscapeMode::kPath, out.path);
}

os::Error ParseHttpUrl(std::string_view url, HttpUrl& out) {
  const std::string quoted = "url \"" + std::string(url) + "\": ";
  out.tls = StartsWithNoCase(url, "https://");
  if (!out.tls && !StartsWithNoCase(url, "http://")) return Invalid(quoted + "only http:// and https:// URLs are supported");
  std::string_view rest = url.substr(out.tls ? 8 : 7);
  rest = rest.substr(0, rest.find('#'));
  const size_t end = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, end);
  const std::string_view target = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  out.has_user = false;
  out.user.clear();
  out.password.clear();
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
    const std::string_view userinfo = authority.substr(0, at);
    authority.remove_prefix(at + 1);
    const size_t colon = userinfo.find(':');
    const bool bad_byte = std::any_of(userinfo.begin(), userinfo.end(),
                                      [](char c) { return NeedsEscapeInTarget(static_cast<unsigned char>(c)); });
    if (bad_byte || Unescape(userinfo.substr(0, colon), EscapeMode::kPath, out.user) ||
        (colon != std::string_view::npos && Unescape(userinfo.substr(colon + 1), EscapeMode::kPath, out.password))) {
      out.user.clear();
      out.password.clear();
      return Invalid(quoted + "invalid user information");
    }
    out.has_user = true;
  }
  if (std::any_of(authority.begin(), authority.end(),
                  [](char c) { return NeedsEscapeInTarget(static_cast<unsigned char>(c)); })) {
    return Invalid(quoted + "invalid host");
  }
  if (authority.empty()) return Invalid(quoted + "missing host");

  net::Authority parsed;
  if (const os::Error error = net::ParseAuthority(authority, parsed)) return error.Prefixed(quoted);
  // "host:" names the default port: the Host header leaves the empty port out (RFC 3986 6.2.3).
  if (parsed.port_given && parsed.port.empty()) authority.remove_suffix(1);
  out.authority.assign(authority);
  // An empty port is the scheme's default (RFC 3986 section 3.2.3).
  out.port = !parsed.port.empty() ? parsed.port : std::string(out.tls ? "443" : "80");
  if (parsed.host.empty()) return Invalid(quoted + "missing host or port");
  uint16_t port = 0;
  if (const os::Error error = net::ParsePort(out.port, false, port)) return error.Prefixed(quoted);
  const std::string& host = parsed.host;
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

std::string BasicAuthorization(const HttpUrl& url) {
  const std::string pair = url.user + ":" + url.password;
  std::string encoded(boost::beast::detail::base64::encoded_size(pair.size()), '\0');
  encoded.resize(boost::beast::detail::base64::encode(encoded.data(), pair.data(), pair.size()));
  return "Basic " + encoded;
}

namespace {

bool HasScheme(std::string_view ref) {
  const size_t colon = ref.find(':');
  if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(ref[0]))) return false;
  return std::all_of(ref.begin(), ref.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
}

void PopLastSegment(std::string& out) {
  const size_t slash = out.rfind('/');
  out.erase(slash == std::string::npos ? 0 : slash);
}

// RFC 3986 section 5.2.4.
std::string RemoveDotSegments(std::string in) {
  std::string out;
  size_t i = 0;
  while (i < in.size()) {
    const std::string_view r = std::string_view(in).substr(i);
    if (r.starts_with("../")) {
      i += 3;
    } else if (r.starts_with("./") || r.starts_with("/./")) {
      i += 2;
    } else if (r == "/.") {
      in.replace(i, 2, "/");
    } else if (r.starts_with("/../")) {
      i += 3;
      PopLastSegment(out);
    } else if (r == "/..") {
      in.replace(i, 3, "/");
      PopLastSegment(out);
    } else if (r == "." || r == "..") {
      i = in.size();
    } else {
      size_t next = in.find('/', i + (r.front() == '/' ? 1 : 0));
      if (next == std::string::npos) next = in.size();
      out.append(in, i, next - i);
      i = next;
    }
  }
  return out;
}

// "path?query" with the path's dot segments removed.
std::string CleanPathAndQuery(std::string_view ref) {
  const size_t q = ref.find('?');
  std::string path = RemoveDotSegments(std::string(ref.substr(0, q)));
  if (q != std::string_view::npos) path.append(ref.substr(q));
  return path;
}

}  // namespace

os::Error ResolveReference(std::string_view base, std::string_view reference, std::string& out) {
  reference = reference.substr(0, reference.find('#'));
  base = base.substr(0, base.find('#'));
  const size_t sep = base.find("://");
  if (!HasScheme(base) || sep == std::string_view::npos) return Invalid("url \"" + std::string(base) + "\": not absolute");
  const std::string_view scheme = base.substr(0, sep);
  const size_t path_at = std::min(base.find_first_of("/?", sep + 3), base.size());
  const std::string_view origin = base.substr(0, path_at);  // scheme://authority
  const std::string_view base_tail = base.substr(path_at);  // path?query
  const std::string_view base_path = base_tail.substr(0, base_tail.find('?'));

  if (HasScheme(reference)) {
    const size_t colon = reference.find(':');
    const std::string_view rest = reference.substr(colon + 1);
    if (!rest.starts_with("//")) {
      out.assign(reference);
      return {};
    }
    const size_t p = std::min(rest.find_first_of("/?", 2), rest.size());
    out = std::string(reference.substr(0, colon + 1)) + std::string(rest.substr(0, p)) + CleanPathAndQuery(rest.substr(p));
  } else if (reference.starts_with("//")) {
    const size_t p = std::min(reference.find_first_of("/?", 2), reference.size());
    out = std::string(scheme) + ":" + std::string(reference.substr(0, p)) + CleanPathAndQuery(reference.substr(p));
  } else if (reference.empty()) {
    out.assign(base);
  } else if (reference.front() == '/') {
    out = std::string(origin) + CleanPathAndQuery(reference);
  } else if (reference.front() == '?') {
    out = std::string(origin) + std::string(base_path) + std::string(reference);
  } else {
    const size_t slash = base_path.rfind('/');
    const std::string dir = slash == std::string_view::npos ? "/" : std::string(base_path.substr(0, slash + 1));
    out = std::string(origin) + CleanPathAndQuery(dir + std::string(reference));
  }
  return {};
}

}  // namespace platform::http
