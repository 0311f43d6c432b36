#include "http/route_mux.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "foundation/core/atomic_shared.h"
#include "foundation/log/logger.h"
#include "foundation/threads/panic.h"
#include "foundation/variant/sprintf.h"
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

RouteOwner RouteOwner::New() {
  static std::atomic<uint64_t> next{1};
  return RouteOwner(next.fetch_add(1), false);
}

RouteOwner RouteOwner::ForControlRoutes() {
  RouteOwner owner = New();
  owner.control_ = true;
  return owner;
}

bool IsControlPath(std::string_view route) { return route.starts_with("/sys/") || route.starts_with("/plug/"); }

GoHttpServeMux::GoHttpServeMux(std::string prefix)
    : prefixPattern(std::move(prefix)), isRootPattern(prefixPattern.empty()) {}

utils::Error GoHttpServeMux::CheckRouteLocked(const std::string& route, const RouteOwner& owner) const {
  if (route.empty()) return utils::Error::New("路由为空");
  if (!owner.MayTakeControlPaths() && IsControlPath(prefixPattern + route)) {
    return utils::Error::New(utils::Sprintf("路由%s属于控制服务, 不能注册", prefixPattern + route));
  }
  if (handleMap.Load(route).second) return utils::Error::New(utils::Sprintf("路由%s已被占用", prefixPattern + route));
  return {};
}

utils::Error GoHttpServeMux::CheckRoute(const std::string& route, const RouteOwner& owner) const {
  std::lock_guard lock(mu);
  return CheckRouteLocked(route, owner);
}

utils::Error GoHttpServeMux::RegisterHandler(const std::string& route, Handler handler, const RouteOwner& owner,
                                             RouteClass cls) {
  if (!handler) return utils::Error::New(utils::Sprintf("路由%s没有处理函数", route));
  auto h = std::make_shared<const Route>(Route{std::move(handler), owner, cls});
  // Both steps under the lock, so that a removal racing this registration cannot leave a
  // prefix entry behind whose route is gone from handleMap.
  std::lock_guard lock(mu);
  if (utils::Error err = CheckRouteLocked(route, owner)) return err;
  handleMap.LoadOrStore(route, h);
  if (route.back() == '/') {
    const auto at = std::find_if(es.begin(), es.end(), [&](const muxEntry& e) { return e.pattern.size() < route.size(); });
    es.insert(at, muxEntry{std::move(h), route});
  }
  return {};
}

bool GoHttpServeMux::UnRegisterHandleFunc(const std::string& route, const RouteOwner& owner) {
  std::lock_guard lock(mu);
  const auto [h, found] = handleMap.Load(route);
  if (!found || !(h->owner == owner)) return false;
  handleMap.Delete(route);
  if (route.back() == '/') {
    const auto it = std::find_if(es.begin(), es.end(), [&](const muxEntry& e) { return e.pattern == route; });
    if (it != es.end()) es.erase(it);
  }
  return true;
}

std::vector<RouteInfo> GoHttpServeMux::Routes() const {
  std::vector<RouteInfo> routes;
  std::lock_guard lock(mu);
  handleMap.Range([&](const std::string& route, const HandlerPtr& h) {
    routes.push_back({route, h->cls});
    return true;
  });
  std::sort(routes.begin(), routes.end(), [](const RouteInfo& a, const RouteInfo& b) { return a.route < b.route; });
  return routes;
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
  if (!h) return Handler();
  return [h](platform::http::ResponseWriter& w, platform::http::Request& r) {
    if (platform::http::AdmitRouteClass(h->cls, r, w)) h->handler(w, r);
  };
}

void GoHttpServeMux::ServeHTTP(platform::http::ResponseWriter& w, platform::http::Request& r) const {
  if (!isRootPattern && r.path.starts_with(prefixPattern)) r.path.erase(0, prefixPattern.size());
  const HandlerPtr h = Find(r.path);
  if (!h) {
    platform::http::NotFound(w);
    return;
  }
  if (!platform::http::AdmitRouteClass(h->cls, r, w)) return;
  utils::RunWithPanicHandlerWithDebugString([&] { h->handler(w, r); }, r.path);
}

std::shared_ptr<GoHttpServeMux> NewGoHttpServeMux(std::string_view prefix, platform::http::ServeMux& router) {
  std::shared_ptr<GoHttpServeMux> mux(new GoHttpServeMux(DropOneTrailingSlash(prefix)));
  const std::string mount = mux->prefixPattern + "/";
  const std::weak_ptr<GoHttpServeMux> weak = mux;
  // The map admits each request by the class of the route it finds.
  const bool mounted = router.Handle(
      mount,
      [weak](platform::http::ResponseWriter& w, platform::http::Request& r) {
        if (const auto live = weak.lock()) {
          live->ServeHTTP(w, r);
        } else {
          platform::http::NotFound(w);
        }
      },
      RouteClass::kDecidesPerRequest);
  if (!mounted) utils::AppLog()->WarnTypef("http", "route map not mounted: %s is taken on the router", mount);
  return mux;
}

std::shared_ptr<GoHttpServeMux> DefaultHttpHandleMap() { return DefaultSlot().load(); }

std::shared_ptr<GoHttpServeMux> CheckDefaultHttpHandleMap() {
  static std::once_flag once;
  std::call_once(once, [] { DefaultSlot().store(NewGoHttpServeMux("/")); });
  return DefaultSlot().load();
}

utils::Error HttpHandle(const std::string& route, Handler handler, const RouteOwner& owner, RouteClass cls) {
  const auto mux = DefaultHttpHandleMap();
  if (!mux) return utils::Error::New("DefaultHttpHandleMap is nil");
  return mux->RegisterHandler(route, std::move(handler), owner, cls);
}

void UnHandle(const std::string& route, const RouteOwner& owner) {
  if (const auto mux = DefaultHttpHandleMap()) mux->UnRegisterHandleFunc(route, owner);
}

}  // namespace gohttp
