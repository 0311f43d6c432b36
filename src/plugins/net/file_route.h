// The route handler of the file-server plug-ins: removes the route from the front of the
// request's URL path and passes the request on to the file handler serving that route.
#pragma once

#include <memory>
#include <string>

#include "platform/http/handler.h"
#include "http/file_handler.h"

namespace plugins {

platform::http::Handler FileRouteHandler(std::string route, std::shared_ptr<const httpfs::FileHandler> handler);

}  // namespace plugins
