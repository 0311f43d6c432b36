// platform::http::JudgeHost: whether a request is addressed to this device, judged by the server
// before any handler sees it.
//
// A page whose name an attacker points at this device's address (DNS rebinding) is, for the
// browser, a page of that name: its requests carry "Host: that-name" and pass every same-origin
// rule. So a request is served only under a name that no outsider can point here:
//  - an IP literal (IPv4 dotted, or IPv6 in brackets), any port;
//  - "localhost" and names ending in ".localhost" (a browser resolves them to loopback itself);
//  - a name of this machine (machine_names.h).
// Names compare without regard to case and with one trailing dot dropped ("Localhost." is
// "localhost"). Any other well-formed name gets 421 Misdirected Request.
// RFC 9112 section 3.2: an HTTP/1.1 request without a Host field, with more than one, or with one
// that is not "host[:port]" (empty, "x y", user information "a@b", a bare IPv6 address) gets 400.
// An HTTP/1.0 request may come without Host (the name its client used is then unknown; no
// browser sends one so) and is admitted; with one, it is judged like any other.
// A request target in absolute form ("GET http://host/p HTTP/1.1") names the host itself: that
// host is judged in place of the Host field, which it replaces (RFC 9112 section 3.2.2).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/http/request.h"

namespace platform::http {

struct HostVerdict {
  int status = 0;    // 0: admitted; else 400 or 421
  std::string text;  // the plain-text reply of a refusal
};

// machine_names is asked only for a request that names a host which is no IP literal nor
// localhost.
HostVerdict JudgeHost(Request& r, const std::function<std::vector<std::string>()>& machine_names);

}  // namespace platform::http
