// The routes that both database plug-ins keep on the default route map for their base path B:
// B (a prefix route when B ends with "/") and B + "sys/res/reload"; and the first steps of a
// request on B.
//
// Cross-site requests: the routes take every method, and values from the URL query as well as
// from the body, because the API's callers use GET with query values. So a page of another site
// could make a browser write through them (an <img> GET, a form POST). Unless the plug-in allows
// cross-origin access (its "allow_cross" switch, which also sends the CORS headers), a request
// that may change state (every operation but list and get, and the reload route) and that a
// browser marks as sent from another origin is refused 403 before anything runs
// (platform::http::AdmitFromSameOrigin). Clients that are no browser send no such mark. Both
// routes are therefore registered as deciding per request (kDecidesPerRequest): the route map
// leaves the origin test to them, and they keep the switch's meaning.
//
// The routes belong to the plug-in's route owner: a base whose routes are taken or lie under the
// control routes' prefixes is refused with the route map's error, and the plug-in removes only
// its own.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/http/handler.h"
#include "http/http_rec.h"
#include "http/route_mux.h"

namespace PrjHttpServ {

// Registers B + "sys/res/reload", then B, for owner (the default route map is made first); the
// route map's error, with nothing registered, when either is refused.
utils::Error RegisterDBRoutes(const std::string& base, platform::http::Handler main, platform::http::Handler reload,
                              const gohttp::RouteOwner& owner);
// What RegisterDBRoutes would answer now, registering nothing.
utils::Error CheckDBRoutes(const std::string& base, const gohttp::RouteOwner& owner);
void UnRegisterDBRoutes(const std::string& base, const gohttp::RouteOwner& owner);

using RouteHook = std::function<void(const std::string& base)>;

// Moves a plug-in's routes (those of owner) from the base old to the base path (either may be
// empty): old's are removed and unregistered(old) is told; path's are registered with the
// plug-in's handlers, which hold the plug-in weakly (a request after it is gone does nothing),
// and registered(path) is told. When path's routes are refused, nothing changes and the route
// map's error is returned.
template <class Plug>
utils::Error MoveDBRoutes(const std::string& old, const std::string& path, const std::shared_ptr<Plug>& plug,
                          void (Plug::*main)(platform::http::ResponseWriter&, platform::http::Request&),
                          void (Plug::*reload)(platform::http::ResponseWriter&, platform::http::Request&),
                          const gohttp::RouteOwner& owner, const RouteHook& unregistered, const RouteHook& registered) {
  if (!path.empty()) {
    if (utils::Error err = CheckDBRoutes(path, owner)) return err;
  }
  if (!old.empty()) {
    UnRegisterDBRoutes(old, owner);
    if (unregistered) unregistered(old);
  }
  if (path.empty()) return {};
  const std::weak_ptr<Plug> self = plug;
  auto bind = [self](auto fn) -> platform::http::Handler {
    return [self, fn](platform::http::ResponseWriter& w, platform::http::Request& r) {
      if (auto p = self.lock()) ((*p).*fn)(w, r);
    };
  };
  if (utils::Error err = RegisterDBRoutes(path, bind(main), bind(reload), owner)) return err;
  if (registered) registered(path);
  return {};
}

struct DBRouteSettings {
  std::string base;
  bool allow_cross = false;
  std::string default_datasource;
  int no_resid_code = 0;     // the reply's "errcode" when the path names no resource
  std::string no_resid_msg;  // and its "msg"
};

// The body decoded (as JSON when its media type says so); false, with the request answered 400
// {"code":-1,"errcode":400,"msg":...}, when it cannot be read or is not valid JSON: an operation
// never runs without the arguments it was sent (read as none, they would select every row).
bool DecodeBodyOrRefuse(PrjHttpUtils::HttpRec& rec);

// True when allow_cross is set, or the request is not marked as sent from another origin;
// otherwise the request has been answered 403. A record without a request is admitted.
bool AdmitDBStateChange(PrjHttpUtils::HttpRec& rec, bool allow_cross);

// Cross-origin headers (when allowed); OPTIONS answered {"code":0}; the path cut below the base
// (no resource id answered with the settings' code and message); a request that may change state
// admitted by AdmitDBStateChange; the body decoded (or refused as DecodeBodyOrRefuse does),
// "__resid" set and "__datasource" defaulted. The operation (the path after the resource id)
// when the request goes on; false when it has been answered.
bool BeginDBRouteRequest(PrjHttpUtils::HttpRec& rec, const DBRouteSettings& s, std::string& operation);

// The envelope of an operation's outcome in the reply object: a code with an error sets "code"
// -1, "errcode" and "msg"; an error alone "code" -1 and "msg"; true when one of them was set.
bool SetErrorEnvelope(PrjHttpUtils::HttpRec& rec, int code, const utils::Error& err);

}  // namespace PrjHttpServ
