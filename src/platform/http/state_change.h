// Routes that change the host's state (load or reload plug-ins, run a configured command, store
// an upload) act only on a request that did not come from a page of another site; the control
// routes only on a POST.
//
// A page on any site can make a browser send a GET to any address it names (an <img>, a link,
// a prefetch), and a form or "no-cors" POST with a body of a few simple types (none of them
// JSON, see IsJSONMediaType). So a route that changes state:
//  - answers 403 to a request of any method that a browser marks as sent from another origin
//    (a preflight too, so that it is never granted): "Sec-Fetch-Site" other than "same-origin"
//    or "none", or, without it, an "Origin" whose host and port are not the request's "Host". Clients that are no browser (curl, a management service) send
//    neither header and are not affected; a route's inputs from the URL query are thereby
//    covered as well as those from its body;
//  - serves a GET or HEAD only when the request shows it is no cross-site browser request:
//    "Sec-Fetch-Site" "same-origin" or "none", an "Origin" naming the Host, the header
//    kNoOtherSiteHeader with any value, or a JSON Content-Type (IsJSONMediaType). A browser
//    sends neither of the first two on an <img>, a "no-cors" GET or a navigation to a host
//    reached by name or LAN address, and a page can set neither of the last two on a request
//    to another site without a preflight that no reply here grants. Other GETs are answered
//    403 with kUnmarkedReadRefusal, which says what to send;
//  - when it takes only POST, answers every other method with 405 and "Allow: POST" (a GET
//    of such a route is never served, so it needs no mark).
// Both replies are the plain-text error reply, sent before the route's handler runs.
//
// Every route declares its class where it is registered (RouteClass, a parameter of the route
// maps' registrations whose default is the strict class): a route that declares nothing changes
// state, and the map answers 403 to every request of it that a browser marks as sent from
// another origin, whatever its method (AdmitFromSameOrigin), before its handler runs. Routes that
// take only POST are wrapped in StateChanging as well. Code that picks a handler itself, such as
// a dispatcher choosing a plug-in's face or a database route choosing an operation, registers
// as kDecidesPerRequest and asks AdmitStateChange or AdmitFromSameOrigin before it runs anything
// that changes state.
#pragma once

#include "platform/http/handler.h"
#include "platform/http/request.h"
#include "platform/http/response_writer.h"

namespace platform::http {

// The request header by which a client that is no browser shows that a GET or HEAD which
// changes state is its own (any value; a page cannot send it to another site unasked).
inline constexpr const char* kNoOtherSiteHeader = "X-Requested-With";
inline constexpr const char* kUnmarkedReadRefusal =
    "a GET or HEAD that changes state needs the header \"X-Requested-With\" (any value) or a JSON "
    "Content-Type, so that no page of another site can send it";

enum class RouteClass {
  kStateChanging,      // the map admits only requests from no other origin (the default)
  kReadOnly,           // only reads (status pages, the change log, files, listings): admits all
  kDecidesPerRequest,  // serves both kinds: its handler admits each request itself
};

// "state-changing", "read-only" or "per-request".
const char* RouteClassName(RouteClass c);

// Whether the map lets a request through to a route of class c; otherwise it has been answered
// 403 as AdmitFromSameOrigin does.
bool AdmitRouteClass(RouteClass c, const Request& r, ResponseWriter& w);

// True for a POST from no other origin. Otherwise answers as above (403 to what a browser marks
// as cross-origin, then 405) and returns false.
bool AdmitStateChange(const Request& r, ResponseWriter& w);

// True for a request of any method that no browser marks as sent from another origin, a GET
// or HEAD only when it shows it is no cross-site request. Otherwise answers 403 as above and
// returns false.
bool AdmitFromSameOrigin(const Request& r, ResponseWriter& w);

// handler, reached only through AdmitStateChange.
Handler StateChanging(Handler handler);

}  // namespace platform::http
