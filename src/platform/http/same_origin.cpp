#include "platform/http/same_origin.h"

#include <string>
#include <vector>

#include "platform/net/machine_names.h"
#include "platform/net/name_case.h"

namespace platform::http {
namespace {

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The host of an origin "http[s]://host[:port]" ("[v6]" without its brackets), or "" when it
// has any other form.
std::string_view OriginHost(std::string_view origin) {
  std::string_view authority;
  if (origin.starts_with("http://")) authority = origin.substr(7);
  else if (origin.starts_with("https://")) authority = origin.substr(8);
  else return {};
  if (authority.starts_with("[")) {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return {};
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty() && !(rest.starts_with(":") && AllDigits(rest.substr(1)))) return {};
    return authority.substr(1, close - 1);
  }
  const size_t colon = authority.find(':');
  if (colon != std::string_view::npos && !AllDigits(authority.substr(colon + 1))) return {};
  const std::string_view host = authority.substr(0, colon);
  if (host.find_first_of("/?#@[]") != std::string_view::npos) return {};
  return host;
}

}  // namespace

bool OriginNamesHost(std::string_view origin, std::string_view host) {
  const size_t scheme_end = origin.find("://");
  if (scheme_end == std::string_view::npos || host.empty()) return false;
  const std::string_view authority = origin.substr(scheme_end + 3);
  return net::EqualsNoCase(authority, host);
}

bool OriginIsOwn(std::string_view origin, std::string_view host) {
  if (OriginNamesHost(origin, host)) return true;
  const std::string_view origin_host = OriginHost(origin);
  if (origin_host.empty()) return false;
  if (net::IsOwnHostsAddress(origin_host)) return true;
  for (const std::string& name : net::MachineNames()) {
    if (net::EqualsNoCase(name, origin_host)) return true;
  }
  return false;
}

}  // namespace platform::http
