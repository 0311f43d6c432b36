#include "platform/http/same_origin.h"

#include "platform/net/name_case.h"

namespace platform::http {

bool OriginNamesHost(std::string_view origin, std::string_view host) {
  const size_t scheme_end = origin.find("://");
  if (scheme_end == std::string_view::npos || host.empty()) return false;
  const std::string_view authority = origin.substr(scheme_end + 3);
  return net::EqualsNoCase(authority, host);
}

}  // namespace platform::http
