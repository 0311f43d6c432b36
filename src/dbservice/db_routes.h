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
// (platform::http::AdmitFromSameOrigin). Clients that are no browser send no such mark.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/http/handler.h"
#include "http/http_rec.h"

namespace PrjHttpServ {

// Registers B + "sys/res/reload", then B (the default route map is made first).
void RegisterDBRoutes(const std::string& base, platform::http::Handler main, platform::http::Handler reload);
void UnRegisterDBRoutes(const std::string& base);

using RouteHook = std::function<void(const std::string& base)>;

// Moves a plug-in's routes from the base old to the base path (either may be empty): old's are
// removed and unregistered(old) is told; path's are registered with the plug-in's handlers, which
// hold the plug-in weakly (a request after it is gone does nothing), and registered(path) is told.
template <class Plug>
void MoveDBRoutes(const std::string& old, const std::string& path, const std::shared_ptr<Plug>& plug,
                  void (Plug::*main)(platform::http::ResponseWriter&, platform::http::Request&),
                  void (Plug::*reload)(platform::http::ResponseWriter&, platform::http::Request&),
                  const RouteHook& unregistered, const RouteHook& registered) {
  if (!old.empty()) {
    UnRegisterDBRoutes(old);
    if (unregistered) unregistered(old);
  }
  if (path.empty()) return;
  const std::weak_ptr<Plug> self = plug;
  auto bind = [self](auto fn) -> platform::http::Handler {
    return [self, fn](platform::http::ResponseWriter& w, platform::http::Request& r) {
      if (auto p = self.lock()) ((*p).*fn)(w, r);
    };
  };
  RegisterDBRoutes(path, bind(main), bind(reload));
  if (registered) registered(path);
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
