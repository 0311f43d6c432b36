#include "platform/http/serve_mux.h"

#include <algorithm>
#include <mutex>

#include "platform/http/error_reply.h"

namespace platform::http {

bool ServeMux::Handle(const std::string& pattern, Handler handler) {
  if (pattern.empty() || !handler) return false;
  auto h = std::make_shared<const Handler>(std::move(handler));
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
  return h ? *h : Handler();
}

void ServeMux::ServeHTTP(ResponseWriter& w, Request& r) const {
  if (const HandlerPtr h = Find(r.path)) {
    (*h)(w, r);
  } else {
    NotFound(w);
  }
}

ServeMux& DefaultServeMux() {
  static ServeMux mux;
  return mux;
}

}  // namespace platform::http
