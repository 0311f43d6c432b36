// platform::http::OriginNamesHost: whether the Origin header of a request names the host the
// request was sent to.
//
// origin must be "scheme://host[:port]" whose host[:port] equals the request's Host value,
// letters compared without regard to case (a browser writes both from the same URL). "null",
// an empty value, one without "://" or with anything after the host and port is another origin,
// and so is any origin when host is empty.
#pragma once

#include <string_view>

namespace platform::http {

bool OriginNamesHost(std::string_view origin, std::string_view host);

}  // namespace platform::http
