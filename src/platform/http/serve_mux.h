// platform::http::ServeMux: a router from URL paths to handlers, and the process-wide default
// router that servers use when they are given no handler.
//
// A pattern not ending in "/" answers only its exact path; a pattern ending in "/" answers its
// exact path and every path below it. An exact hit wins; otherwise the longest matching "/"
// pattern. A path nothing matches is answered 404 "404 page not found". Routes can be added
// while requests are served, never removed (mount a router of your own for routes that come
// and go). Handlers are called without any lock held.
//
// Each route has a class (state_change.h), given where it is registered; a route that gives
// none changes state: a request that a browser marks as sent from another origin is answered
// 403 before its handler runs.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/http/handler.h"
#include "platform/http/state_change.h"

namespace platform::http {

class ServeMux {
 public:
  // Registers handler under pattern. False, changing nothing, for an empty pattern, an empty
  // handler or a pattern already registered (the first handler stays).
  bool Handle(const std::string& pattern, Handler handler, RouteClass cls = RouteClass::kStateChanging);

  // The handler for path, its class's admission included (empty when none matches).
  Handler Match(std::string_view path) const;

  struct RouteEntry {
    std::string pattern;
    RouteClass cls;
  };
  // Every registered route, sorted by pattern.
  std::vector<RouteEntry> Routes() const;

  void ServeHTTP(ResponseWriter& w, Request& r) const;

 private:
  struct Route {
    Handler handler;  // with the class's admission in front
    RouteClass cls;
  };
  using HandlerPtr = std::shared_ptr<const Route>;

  HandlerPtr Find(std::string_view path) const;

  // A plain mutex: under a reader-preferring shared lock, a busy server could keep a route from
  // ever being added. Lookups hold it only for a hash look-up and a short scan.
  mutable std::mutex mu_;
  std::unordered_map<std::string, HandlerPtr> exact_;      // every pattern
  std::vector<std::pair<std::string, HandlerPtr>> trees_;  // patterns ending in "/", longest first
};

ServeMux& DefaultServeMux();

}  // namespace platform::http
