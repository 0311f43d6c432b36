#include "platform/http/serve_mux.h"

#include <algorithm>
#include <mutex>

#include "platform/http/error_reply.h"

namespace platform::http {

bool ServeMux::Handle(const std::string& pattern, Handler handler, RouteClass cls) {
  if (pattern.empty() || !handler) return false;
  auto admitted = [cls, handler = std::move(handler)](ResponseWriter& w, Request& r) {
    if (AdmitRouteClass(cls, r, w)) handler(w, r);
  };
  auto h = std::make_shared<const Route>(Route{std::move(admitted), cls});
  std::lock_guard lock(mu_);
  if (!exact_.emplace(pattern, h).second) return false;
  if (pattern.back() == '/') {
    // After every longer and equally long pattern.
    const auto at = std::find_if(trees_.begin(), trees_.end(),
                                 [&](const auto& e) { return e.first.size() < pattern.size(); });
    trees_.emplace(at, pattern, std::move(h));
  }
  return true;
}

ServeMux::HandlerPtr ServeMux::Find(std::string_view path) const {
  std::lock_guard lock(mu_);
  if (const auto it = exact_.find(std::string(path)); it != exact_.end()) return it->second;
  for (const auto& [pattern, h] : trees_) {
    if (path.substr(0, pattern.size()) == pattern) return h;
  }
  return nullptr;
}

Handler ServeMux::Match(std::string_view path) const {
  const HandlerPtr h = Find(path);
  return h ? h->handler : Handler();
}

std::vector<ServeMux::RouteEntry> ServeMux::Routes() const {
  std::vector<RouteEntry> routes;
  {
    std::lock_guard lock(mu_);
    for (const auto& [pattern, h] : exact_) routes.push_back({pattern, h->cls});
  }
  std::sort(routes.begin(), routes.end(), [](const RouteEntry& a, const RouteEntry& b) { return a.pattern < b.pattern; });
  return routes;
}

void ServeMux::ServeHTTP(ResponseWriter& w, Request& r) const {
  if (const HandlerPtr h = Find(r.path)) {
    h->handler(w, r);
  } else {
    NotFound(w);
  }
}

ServeMux& DefaultServeMux() {
  static ServeMux mux;
  return mux;
}

}  // namespace platform::http
