#include "platform/http/state_change.h"

#include <string_view>
#include <utility>

#include "platform/http/error_reply.h"
#include "platform/http/media_type.h"
#include "platform/http/same_origin.h"

namespace platform::http {
namespace {

// Whether a browser says the request comes from a page of another origin.
bool FromOtherOrigin(const Request& r) {
  if (r.headers.Has("Sec-Fetch-Site")) {
    const std::string& site = r.headers.Get("Sec-Fetch-Site");
    return site != "same-origin" && site != "none";
  }
  return r.headers.Has("Origin") && !OriginNamesHost(r.headers.Get("Origin"), r.headers.Get("Host"));
}

// Whether the request shows that no page of another site sent it: the browser says so, or it
// carries what such a page cannot send without a preflight that is never granted.
bool ShowsNoOtherSite(const Request& r) {
  if (r.headers.Has("Sec-Fetch-Site")) return true;  // FromOtherOrigin has judged its value
  if (r.headers.Has("Origin")) return true;          // likewise: it names the Host
  if (!r.headers.Get(kNoOtherSiteHeader).empty()) return true;
  return r.headers.Has("Content-Type") && IsJSONMediaType(r.headers.Get("Content-Type"));
}

bool RefuseOtherOrigin(const Request& r, ResponseWriter& w) {
  if (!FromOtherOrigin(r)) return false;
  Error(w, StatusLine(403) + ": cross-origin request", 403);
  return true;
}

}  // namespace

bool AdmitFromSameOrigin(const Request& r, ResponseWriter& w) {
  if (RefuseOtherOrigin(r, w)) return false;
  if ((r.method != "GET" && r.method != "HEAD") || ShowsNoOtherSite(r)) return true;
  Error(w, StatusLine(403) + ": " + kUnmarkedReadRefusal, 403);
  return false;
}

bool AdmitStateChange(const Request& r, ResponseWriter& w) {
  if (RefuseOtherOrigin(r, w)) return false;
  if (r.method != "POST") {
    w.Header().Set("Allow", "POST");
    Error(w, StatusLine(405), 405);
    return false;
  }
  return true;
}

const char* RouteClassName(RouteClass c) {
  switch (c) {
    case RouteClass::kReadOnly:
      return "read-only";
    case RouteClass::kDecidesPerRequest:
      return "per-request";
    case RouteClass::kStateChanging:
      break;
  }
  return "state-changing";
}

bool AdmitRouteClass(RouteClass c, const Request& r, ResponseWriter& w) {
  return c != RouteClass::kStateChanging || AdmitFromSameOrigin(r, w);
}

Handler StateChanging(Handler handler) {
  return [handler = std::move(handler)](ResponseWriter& w, Request& r) {
    if (AdmitStateChange(r, w)) handler(w, r);
  };
}

}  // namespace platform::http
