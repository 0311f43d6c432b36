// platform::net::ParseAuthority: the one reader of a URL's authority and of "host:port" texts
// (RFC 3986 section 3.2.2), so that the dialer, the Host header and the check of a target read a
// text alike.
//
// The text is host[:port] without user information: a reg-name or IPv4 address holding no ":",
// or an IPv6 literal in brackets ("[::1]", "[fe80::1%eth0]"). Refused: a host with a colon
// outside brackets ("::1:80", "2001:db8::1", "a:80:90"), a bracket that is not closed or is
// closed where no literal began ("[::1", "a]"), anything after "]" but ":port" ("[::1]x"), and
// brackets around what is no IPv6 address ("[127.0.0.1]", "[x]"). The port is the text after the
// colon, unread ("" when the colon ends the text, as RFC 3986 allows); port_given tells whether
// there was a colon at all.
#pragma once

#include <string>
#include <string_view>

#include "platform/os/error.h"

namespace platform::net {

struct Authority {
  std::string host;  // without brackets
  std::string port;
  bool port_given = false;
};

// No error on success; else one of kind kInvalidInput telling why the text is no authority,
// quoting it.
os::Error ParseAuthority(std::string_view text, Authority& out);

}  // namespace platform::net
