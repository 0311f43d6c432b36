// What the file-server plug-ins share: the route handler, which removes the route from the
// front of the request's URL path and passes the request on to the file handler serving that
// route, and the text with which a file server given no directory says that it serves nothing.
#pragma once

#include <memory>
#include <string>

#include "platform/http/handler.h"
#include "http/file_handler.h"

namespace plugins {

inline constexpr char kNoPathNote[] = "未配置path, 不提供任何文件";

platform::http::Handler FileRouteHandler(std::string route, std::shared_ptr<const httpfs::FileHandler> handler);

}  // namespace plugins
