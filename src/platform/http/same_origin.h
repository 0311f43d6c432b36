// platform::http::OriginNamesHost: whether the Origin header of a request names the host the
// request was sent to.
//
// origin must be "scheme://host[:port]" whose host[:port] equals the request's Host value,
// letters compared without regard to case (a browser writes both from the same URL). "null",
// an empty value, one without "://" or with anything after the host and port is another origin,
// and so is any origin when host is empty.
//
// OriginIsOwn also takes an origin whose host (any port) is one of this machine's names
// (net::MachineNames: its host name and the names /etc/hosts gives its addresses) or an IP
// address of this machine: the device's own page seen through a proxy in front of it, which
// passes another Host ("proxy_set_header Host plgdev") than the name the browser used. A page of
// another site cannot take such a name: the device's own files give it.
#pragma once

#include <string_view>

namespace platform::http {

bool OriginNamesHost(std::string_view origin, std::string_view host);

bool OriginIsOwn(std::string_view origin, std::string_view host);

}  // namespace platform::http
