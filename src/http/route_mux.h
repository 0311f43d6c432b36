// gohttp::GoHttpServeMux: a route map whose routes can be added and removed while it serves.
//
// The platform router can add routes but never remove them, and plug-ins come and go while the
// one listener runs. A GoHttpServeMux is therefore mounted once on a platform router and keeps
// its own table. Matching: an exact hit on the whole path wins (whether the route ends in "/"
// or not); otherwise the longest registered route ending in "/" that is a byte-wise prefix of
// the path (equally long ones in registration order); otherwise 404 "404 page not found".
//
// A map made with the prefix "/api/" is mounted at "/api/" and strips "/api" from the front
// of each request's path (writing the shorter path back into the request) before matching; a
// map made with "/" or "" is mounted at "/" and matches whole paths.
//
// Every route has an owner and a class, both given where it is registered:
//  - The owner (RouteOwner) is a token that the registering object makes once and keeps. A
//    route that is taken stays with its owner: registering it again fails with an error, and
//    only its owner removes it (a removal with another token changes nothing). Paths under the
//    control routes' prefixes ("/sys/", "/plug/", below the map's prefix) are refused to every
//    owner but the control routes' (RouteOwner::ForControlRoutes), so no plug-in configured
//    before or after them can shadow or remove them.
//  - The class (platform/http/state_change.h) is strict unless the registration says otherwise:
//    a state-changing route answers 403 to a request that a browser marks as sent from another
//    origin, whatever its method, before its handler runs. A route that serves both kinds
//    (kDecidesPerRequest) admits each request itself.
//
// Thread safety: every operation may be called from any thread at any time. Registration and
// removal are serialised among themselves; requests find handlers without waiting for them,
// and handlers are called with no lock held. A request that races a registration sees the
// route either registered or not. A failure that escapes a handler is caught and written to a
// dump file with the request's path while panic catching is on; with it off, it goes on to
// the server (which answers 500).
//
// DefaultHttpHandleMap is the one map of the process, mounted at "/" on the platform's
// default router; route-registering code makes sure it exists (CheckDefaultHttpHandleMap)
// before registering through HttpHandle.
#pragma once

#include <memory>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/containers/sync_map.h"
#include "foundation/core/error.h"
#include "platform/http/handler.h"
#include "platform/http/serve_mux.h"
#include "platform/http/state_change.h"

namespace gohttp {

using platform::http::Handler;
using platform::http::RouteClass;

// Who registered a route. Copies are the same owner; two tokens made apart never are.
class RouteOwner {
 public:
  // A new owner for a plug-in's routes.
  static RouteOwner New();
  // A new owner that may also take paths under the control routes' prefixes: the control
  // service's routes and the host's fixed upload route.
  static RouteOwner ForControlRoutes();

  bool operator==(const RouteOwner&) const = default;
  bool MayTakeControlPaths() const { return control_; }

 private:
  RouteOwner(uint64_t id, bool control) : id_(id), control_(control) {}
  uint64_t id_;
  bool control_;
};

// Whether route lies under the control routes' prefixes "/sys/" and "/plug/".
bool IsControlPath(std::string_view route);

struct RouteInfo {
  std::string route;  // as registered (below the map's prefix)
  RouteClass cls;
};

class GoHttpServeMux;

// A new map mounted on router (the platform's default router unless given). One trailing "/"
// is dropped from prefix. When router already holds the mount route, the map is returned but
// no request reaches it (a warning is logged). The router keeps only a weak reference: once the
// last owner drops the map, its mount answers 404.
std::shared_ptr<GoHttpServeMux> NewGoHttpServeMux(std::string_view prefix,
                                                  platform::http::ServeMux& router = platform::http::DefaultServeMux());

class GoHttpServeMux {
 public:
  GoHttpServeMux(const GoHttpServeMux&) = delete;
  GoHttpServeMux& operator=(const GoHttpServeMux&) = delete;

  // Stores the route for owner with its class. Fails, changing nothing, for an empty route or
  // handler, a route under the control prefixes (unless owner may take them) and a route that
  // is already registered (by whichever owner: its first handler stays).
  utils::Error RegisterHandler(const std::string& route, Handler handler, const RouteOwner& owner,
                               RouteClass cls = RouteClass::kStateChanging);
  // What RegisterHandler would answer now, registering nothing.
  utils::Error CheckRoute(const std::string& route, const RouteOwner& owner) const;
  // Removes the route when owner registered it; true when it did.
  bool UnRegisterHandleFunc(const std::string& route, const RouteOwner& owner);

  // Every registered route with its class, sorted by route.
  std::vector<RouteInfo> Routes() const;

  // The handler serving path (already stripped of the prefix), or an empty one.
  Handler Match(std::string_view path) const;
  void ServeHTTP(platform::http::ResponseWriter& w, platform::http::Request& r) const;

  // The mount prefix without its trailing "/" ("" for a root map).
  const std::string& PrefixPattern() const { return prefixPattern; }

 private:
  struct Route {
    Handler handler;
    RouteOwner owner;
    RouteClass cls;
  };
  using HandlerPtr = std::shared_ptr<const Route>;
  struct muxEntry {
    HandlerPtr h;
    std::string pattern;
  };

  explicit GoHttpServeMux(std::string prefix);
  friend std::shared_ptr<GoHttpServeMux> NewGoHttpServeMux(std::string_view prefix,
                                                           platform::http::ServeMux& router);

  HandlerPtr Find(std::string_view path) const;
  utils::Error CheckRouteLocked(const std::string& route, const RouteOwner& owner) const;

  utils::TypedSyncMap<std::string, HandlerPtr> handleMap;  // every route, exact and prefix
  const std::string prefixPattern;
  const bool isRootPattern;
  // Guards es; held for a whole registration or removal. A plain mutex: under a reader-preferring
  // shared lock, a busy listener could keep a route from ever being added or removed. Lookups
  // hold it only for a short scan.
  mutable std::mutex mu;
  std::vector<muxEntry> es;      // routes ending in "/", longest first
};

// The default route map, or null while it has not been made.
std::shared_ptr<GoHttpServeMux> DefaultHttpHandleMap();
// The default route map, made with the prefix "/" on first call (exactly once, also when
// threads race for it).
std::shared_ptr<GoHttpServeMux> CheckDefaultHttpHandleMap();

// RegisterHandler on the default route map, with its error. Fails with "DefaultHttpHandleMap is
// nil" while the map has not been made.
utils::Error HttpHandle(const std::string& route, Handler handler, const RouteOwner& owner,
                        RouteClass cls = RouteClass::kStateChanging);
// UnRegisterHandleFunc on the default route map when it exists.
void UnHandle(const std::string& route, const RouteOwner& owner);

}  // namespace gohttp
