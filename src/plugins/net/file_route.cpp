#include "plugins/net/file_route.h"

namespace plugins {

platform::http::Handler FileRouteHandler(std::string route, std::shared_ptr<const httpfs::FileHandler> handler) {
  return [route = std::move(route), handler = std::move(handler)](platform::http::ResponseWriter& w,
                                                                  platform::http::Request& r) {
    if (r.path.starts_with(route)) r.path.erase(0, route.size());
    handler->ServeHTTP(w, r);
  };
}

}  // namespace plugins
