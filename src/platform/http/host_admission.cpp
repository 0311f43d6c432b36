#include "platform/http/host_admission.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <string_view>

#include "platform/http/error_reply.h"
#include "platform/net/name_case.h"

namespace platform::http {
namespace {

using net::EndsWithNoCase;
using net::EqualsNoCase;
using net::StartsWithNoCase;

constexpr std::string_view kLocalhost = "localhost";
constexpr std::string_view kDotLocalhost = ".localhost";

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// RFC 3986 reg-name: unreserved, sub-delims and %XX escapes.
bool IsRegName(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (std::isalnum(static_cast<unsigned char>(c)) ||
        std::string_view("-._~!$&'()*+,;=").find(c) != std::string_view::npos) {
      continue;
    }
    if (c != '%' || i + 2 >= s.size() || !IsHex(s[i + 1]) || !IsHex(s[i + 2])) return false;
    i += 2;
  }
  return !s.empty();
}

// ":" and at most five digits of a port up to 65535, or nothing.
bool IsPortPart(std::string_view s) {
  if (s.empty()) return true;
  if (s.front() != ':' || s.size() > 6) return false;
  s.remove_prefix(1);
  if (!std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  return s.empty() || std::stoul(std::string(s)) <= 65535;
}

struct HostPart {
  std::string_view name;  // the host without port, brackets and a trailing dot
  bool ip_literal = false;
};

// Splits "host[:port]"; false when it is not of that form.
bool ParseAuthority(std::string_view authority, HostPart& out) {
  if (!authority.empty() && authority.front() == '[') {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos || !IsPortPart(authority.substr(close + 1))) return false;
    const std::string inner(authority.substr(1, close - 1));
    in6_addr v6{};
    if (inet_pton(AF_INET6, inner.c_str(), &v6) != 1) return false;
    out = {authority.substr(1, close - 1), true};
    return true;
  }
  const size_t colon = authority.find(':');
  std::string_view host = authority.substr(0, colon);
  if (!IsRegName(host) || !IsPortPart(colon == std::string_view::npos ? "" : authority.substr(colon)))
    return false;
  // One trailing dot names the same host ("localhost.", "127.0.0.1." as a browser reads it).
  if (host.size() > 1 && host.back() == '.') host.remove_suffix(1);
  in_addr v4{};
  const bool ip = inet_pton(AF_INET, std::string(host).c_str(), &v4) == 1;
  out = {host, ip};
  return true;
}

// The authority of an absolute-form target ("http://host:port/p?q"), or false when the target
// is not in that form.
bool AbsoluteFormAuthority(std::string_view target, std::string_view& authority) {
  for (const std::string_view scheme : {"http://", "https://"}) {
    if (StartsWithNoCase(target, scheme)) {
      target.remove_prefix(scheme.size());
      authority = target.substr(0, target.find_first_of("/?#"));
      return true;
    }
  }
  return false;
}

HostVerdict Refusal(int status, std::string_view why) {
  return {status, StatusLine(status) + ": " + std::string(why)};
}

}  // namespace

HostVerdict JudgeHost(Request& r, const std::function<std::vector<std::string>()>& machine_names) {
  const std::vector<std::string> fields = r.headers.Values("Host");
  if (fields.size() > 1) return Refusal(400, "more than one Host header");
  std::string_view authority;
  const bool absolute = AbsoluteFormAuthority(r.target, authority);
  if (fields.empty() && r.version >= 11) return Refusal(400, "missing Host header");
  if (!absolute) {
    if (fields.empty()) return {};  // HTTP/1.0 without a name
    authority = fields.front();
  }
  HostPart host;
  if (!ParseAuthority(authority, host)) {
    return Refusal(400, absolute ? "malformed host in the request target" : "malformed Host header");
  }
  if (absolute) r.headers.Set("Host", authority);
  if (host.ip_literal || EqualsNoCase(host.name, kLocalhost) ||
      (host.name.size() > kDotLocalhost.size() && EndsWithNoCase(host.name, kDotLocalhost)))
    return {};
  for (const std::string& name : machine_names()) {
    if (EqualsNoCase(host.name, name)) return {};
  }
  return Refusal(421,
                 "\"" + std::string(host.name) +
                     "\" is not a name of this device; reach it by its address, localhost or its host name");
}

}  // namespace platform::http
