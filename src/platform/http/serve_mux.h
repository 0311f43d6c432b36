// platform::http::ServeMux: a router from URL paths to handlers, and the process-wide default
// router that servers use when they are given no handler.
//
// A pattern not ending in "/" answers only its exact path; a pattern ending in "/" answers its
// exact path and every path below it. An exact hit wins; otherwise the longest matching "/"
// pattern. A path nothing matches is answered 404 "404 page not found". Routes can be added
// while requests are served, never removed (mount a router of your own for routes that come
// and go). Handlers are called without any lock held.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/http/handler.h"

namespace platform::http {

class ServeMux {
 public:
  // Registers handler under pattern. False, changing nothing, for an empty pattern, an empty
  // handler or a pattern already registered (the first handler stays).
  bool Handle(const std::string& pattern, Handler handler);

  // The handler for path (empty when none matches).
  Handler Match(std::string_view path) const;

  void ServeHTTP(ResponseWriter& w, Request& r) const;

 private:
  using HandlerPtr = std::shared_ptr<const Handler>;

  HandlerPtr Find(std::string_view path) const;

  // A plain mutex: under a reader-preferring shared lock, a busy server could keep a route from
  // ever being added. Lookups hold it only for a hash look-up and a short scan.
  mutable std::mutex mu_;
  std::unordered_map<std::string, HandlerPtr> exact_;      // every pattern
  std::vector<std::pair<std::string, HandlerPtr>> trees_;  // patterns ending in "/", longest first
};

ServeMux& DefaultServeMux();

}  // namespace platform::http
