// The route registry as the host builds it: every plug-in type is made through the host's load
// path, those that take a route from their configuration with one, and every route on the
// platform's router and on the default route map must be one of the table below with the class
// it has there. A route that a new type or a changed registration brings fails the test until it
// is declared here, so no route can skip its declaration. Release must leave exactly the routes
// that stay for the life of the process.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app_logger_scope.h"
#include "http/route_mux.h"
#include "platform/http/serve_mux.h"
#include "platform/http/state_change.h"
#include "plugin_fixture.h"
#include "support/fresh_process.h"
#include "support/temp_dir.h"
#include "type_table.h"

namespace plugtest {
namespace {

using platform::http::RouteClass;

constexpr RouteClass kStrict = RouteClass::kStateChanging;
constexpr RouteClass kRead = RouteClass::kReadOnly;
constexpr RouteClass kOwn = RouteClass::kDecidesPerRequest;

// Configurations that give a type its route (the type table's own otherwise); "@" stands for a
// directory of the test's own.
const std::map<std::string, std::string>& RouteConfs() {
  static const std::map<std::string, std::string> confs = {
      {"db.base", R"({"api-dbhandler":"/db/"})"},
      {"db.helper", R"({"api-prefix":"/dbh/"})"},
      {"http.cmd.filesvr", R"({"map":[{"url":"/pub/","path":"@/pub"}]})"},
      {"http.cmd.wssvr", R"({"wsurl":"/ws"})"},
      {"http.def.wssvr", R"({"wsurl":"/ws2"})"},
      {"net.http.filesvr", R"({"pattern":"/files/","path":"@/files"})"},
      {"net.http.fileupload", R"({"pattern":"/up","root":"@/up/"})"},
  };
  return confs;
}

// Every route of the default route map with its class, and whether it stays after every plug-in
// is released.
struct Expected {
  RouteClass cls;
  bool stays;
};
const std::map<std::string, Expected>& ExpectedRoutes() {
  static const std::map<std::string, Expected> routes = {
      // The control service ("net.http.plgctrl"); the worker and cron pages stay.
      {"/plug/", {kOwn, false}},  // the faces' dispatcher: each face says what it does
      {"/plug/do", {kOwn, false}},
      {"/plug/status", {kRead, false}},
      {"/plug/status/workers", {kRead, true}},
      {"/plug/status/cron", {kRead, true}},
      {"/plug/changed", {kRead, false}},
      // POST only, admitted by their own handlers (a GET is answered 405).
      {"/sys/cmd", {kOwn, false}},
      {"/sys/reload", {kOwn, false}},
      // The database plug-ins: list and get read, every other operation and the reload change
      // state, unless "http-allow-cross-access" opens them.
      {"/db/", {kOwn, false}},
      {"/db/sys/res/reload", {kOwn, false}},
      {"/dbh/", {kOwn, false}},
      {"/dbh/sys/res/reload", {kOwn, false}},
      // File servers, uploads, WebSocket topic servers.
      {"/files/", {kRead, false}},
      {"/pub/", {kRead, true}},
      {"/up", {kStrict, false}},
      {"/sys/file/upload", {kStrict, true}},
      {"/ws", {kStrict, false}},
      {"/ws2", {kStrict, false}},
  };
  return routes;
}

// Types of which a process makes one plug-in only, ever (they take standard error, no route):
// left to their own test, which runs in a process of its own when the binary runs whole.
bool MadeOncePerProcess(const std::string& type) { return type == "core.fatal.log" || type == "core.fatal.log.v0"; }

std::map<std::string, RouteClass> MapRoutes() {
  std::map<std::string, RouteClass> routes;
  for (const gohttp::RouteInfo& r : gohttp::CheckDefaultHttpHandleMap()->Routes()) routes.emplace(r.route, r.cls);
  return routes;
}

TEST(RouteRegistry, EveryRouteOfEveryTypeIsDeclaredWithItsClass) {
  InitModules();
  AppLoggerScope app;  // the logger plug-ins need the application's own logger
  // The walk needs a route map that no earlier test has filled: it runs in a process of its own when one has.
  if (!testsupport::RunsHere(MapRoutes().empty())) return;
  for (const auto& [type, conf] : RouteConfs()) EXPECT_EQ(TypeTable().count(type), 1u) << type;
  testsupport::TempDir dir;

  std::vector<std::string> ids;
  for (const auto& [type, table_conf] : TypeTable()) {
    if (MadeOncePerProcess(type)) continue;
    const auto own = RouteConfs().find(type);
    const std::string id = Name(type);
    std::string conf = own == RouteConfs().end() ? table_conf : own->second;
    for (size_t at = conf.find('@'); at != std::string::npos; at = conf.find('@', at)) conf.replace(at, 1, dir.path());
    const plgbase::PlugLoadResult made = plgbase::innerPlgCheckReloadConf(id, type, Json(conf));
    EXPECT_TRUE(made.err.Ok()) << type << ": " << made.err.Text();
    ids.push_back(id);
  }

  // The platform's router holds the route map's mount only, which leaves admission to the map.
  const std::vector<platform::http::ServeMux::RouteEntry> mounts = platform::http::DefaultServeMux().Routes();
  ASSERT_EQ(mounts.size(), 1u);
  EXPECT_EQ(mounts.front().pattern, "/");
  EXPECT_EQ(mounts.front().cls, kOwn);

  const std::map<std::string, RouteClass> registered = MapRoutes();
  for (const auto& [route, cls] : registered) {
    const auto want = ExpectedRoutes().find(route);
    if (want == ExpectedRoutes().end()) {
      ADD_FAILURE() << route << " (" << RouteClassName(cls) << ") is registered but not declared in this table";
    } else {
      EXPECT_EQ(RouteClassName(cls), std::string(RouteClassName(want->second.cls))) << route;
    }
  }
  for (const auto& [route, want] : ExpectedRoutes()) EXPECT_EQ(registered.count(route), 1u) << route << " is missing";

  for (const std::string& id : ids) Unload({id});
  std::vector<std::string> left, staying;
  for (const auto& [route, cls] : MapRoutes()) left.push_back(route);
  for (const auto& [route, want] : ExpectedRoutes()) {
    if (want.stays) staying.push_back(route);
  }
  EXPECT_EQ(left, staying);
}

}  // namespace
}  // namespace plugtest
