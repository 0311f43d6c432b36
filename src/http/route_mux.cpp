#include "http/route_mux.h"

#include <algorithm>
#include <mutex>

#include "foundation/atomic_shared.h"
#include "foundation/logger.h"
#include "foundation/panic.h"
#include "platform/http/error_reply.h"

namespace gohttp {
namespace {

std::string DropOneTrailingSlash(std::string_view prefix) {
  if (!prefix.empty() && prefix.back() == '/') prefix.remove_suffix(1);
  return std::string(prefix);
}

utils::AtomicShared<GoHttpServeMux>& DefaultSlot() {
  static utils::AtomicShared<GoHttpServeMux> slot;
  return slot;
}

}  // namespace

GoHttpServeMux::GoHttpServeMux(std::string prefix)
    : prefixPattern(std::move(prefix)), isRootPattern(prefixPattern.empty()) {}

bool GoHttpServeMux::RegisterHandler(const std::string& route, Handler handler) {
  if (route.empty() || !handler) return false;
  auto h = std::make_shared<const Handler>(std::move(handler));
  // Both steps under the lock, so that a removal racing this registration cannot leave a
  // prefix entry behind whose route is gone from handleMap.
  std::lock_guard lock(mu);
  if (handleMap.LoadOrStore(route, h).second) return false;
  if (route.back() == '/') {
    const auto at = std::find_if(es.begin(), es.end(), [&](const muxEntry& e) { return e.pattern.size() < route.size(); });
    es.insert(at, muxEntry{std::move(h), route});
  }
  return true;
}

void GoHttpServeMux::UnRegisterHandleFunc(const std::string& route) {
  std::lock_guard lock(mu);
  if (!handleMap.LoadAndDelete(route).second || route.empty() || route.back() != '/') return;
  const auto it = std::find_if(es.begin(), es.end(), [&](const muxEntry& e) { return e.pattern == route; });
  if (it != es.end()) es.erase(it);
}

GoHttpServeMux::HandlerPtr GoHttpServeMux::Find(std::string_view path) const {
  if (auto [h, found] = handleMap.Load(std::string(path)); found) return h;
  std::lock_guard lock(mu);
  for (const muxEntry& e : es) {
    if (path.substr(0, e.pattern.size()) == e.pattern) return e.h;
  }
  return nullptr;
}

Handler GoHttpServeMux::Match(std::string_view path) const {
  const HandlerPtr h = Find(path);
  return h ? *h : Handler();
}

void GoHttpServeMux::ServeHTTP(platform::http::ResponseWriter& w, platform::http::Request& r) const {
  if (!isRootPattern && r.path.starts_with(prefixPattern)) r.path.erase(0, prefixPattern.size());
  const HandlerPtr h = Find(r.path);
  if (!h) {
    platform::http::NotFound(w);
    return;
  }
  utils::RunWithPanicHandlerWithDebugString([&] { (*h)(w, r); }, r.path);
}

std::shared_ptr<GoHttpServeMux> NewGoHttpServeMux(std::string_view prefix, platform::http::ServeMux& router) {
  std::shared_ptr<GoHttpServeMux> mux(new GoHttpServeMux(DropOneTrailingSlash(prefix)));
  const std::string mount = mux->prefixPattern + "/";
  const std::weak_ptr<GoHttpServeMux> weak = mux;
  const bool mounted = router.Handle(mount, [weak](platform::http::ResponseWriter& w, platform::http::Request& r) {
    if (const auto live = weak.lock()) {
      live->ServeHTTP(w, r);
    } else {
      platform::http::NotFound(w);
    }
  });
  if (!mounted) utils::AppLog()->WarnTypef("http", "route map not mounted: %s is taken on the router", mount);
  return mux;
}

std::shared_ptr<GoHttpServeMux> DefaultHttpHandleMap() { return DefaultSlot().load(); }

std::shared_ptr<GoHttpServeMux> CheckDefaultHttpHandleMap() {
  static std::once_flag once;
  std::call_once(once, [] { DefaultSlot().store(NewGoHttpServeMux("/")); });
  return DefaultSlot().load();
}

utils::Error HttpHandle(const std::string& route, Handler handler) {
  const auto mux = DefaultHttpHandleMap();
  if (!mux) return utils::Error::New("DefaultHttpHandleMap is nil");
  mux->RegisterHandler(route, std::move(handler));
  return {};
}

void UnHandle(const std::string& route) {
  if (const auto mux = DefaultHttpHandleMap()) mux->UnRegisterHandleFunc(route);
}

}  // namespace gohttp
