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
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/error.h"
#include "foundation/sync_map.h"
#include "platform/http/handler.h"
#include "platform/http/serve_mux.h"

namespace gohttp {

using platform::http::Handler;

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

  // Stores the route; false, changing nothing, for an empty route or handler and for a route
  // that is already registered (its first handler stays).
  bool RegisterHandler(const std::string& route, Handler handler);
  // Removes the route; a route that is not registered changes nothing.
  void UnRegisterHandleFunc(const std::string& route);

  // The handler serving path (already stripped of the prefix), or an empty one.
  Handler Match(std::string_view path) const;
  void ServeHTTP(platform::http::ResponseWriter& w, platform::http::Request& r) const;

  // The mount prefix without its trailing "/" ("" for a root map).
  const std::string& PrefixPattern() const { return prefixPattern; }

 private:
  using HandlerPtr = std::shared_ptr<const Handler>;
  struct muxEntry {
    HandlerPtr h;
    std::string pattern;
  };

  explicit GoHttpServeMux(std::string prefix);
  friend std::shared_ptr<GoHttpServeMux> NewGoHttpServeMux(std::string_view prefix,
                                                           platform::http::ServeMux& router);

  HandlerPtr Find(std::string_view path) const;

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

// RegisterHandler on the default route map; its result is not reported (a taken route keeps
// its first owner). Fails with "DefaultHttpHandleMap is nil" while the map has not been made.
utils::Error HttpHandle(const std::string& route, Handler handler);
// UnRegisterHandleFunc on the default route map when it exists.
void UnHandle(const std::string& route);

}  // namespace gohttp
