// The route map: matching, registration and removal (also while requests are served), owners
// and the control routes' prefixes, route classes against requests from other origins, the
// mount below a prefix, the default map on the platform's default router, failing handlers.
#include "http/route_mux.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "foundation/threads/panic.h"
#include "platform/http/response_recorder.h"
#include "platform/http/state_change.h"
#include "platform/http_peers.h"
#include "support/fresh_process.h"

namespace {

using gohttp::GoHttpServeMux;
using gohttp::NewGoHttpServeMux;
using gohttp::RouteOwner;
using platform::http::RouteClass;
using platform::http::Handler;
using platform::http::Request;
using platform::http::ResponseRecorder;
using platform::http::ResponseWriter;
using platform::http::ServeMux;

// Answers with its own name and the path it saw, so a test sees which route served.
Handler Named(const std::string& name) {
  return [name](ResponseWriter& w, Request& r) { w.Write(name + " " + r.path); };
}

ResponseRecorder Serve(const ServeMux& router, const std::string& path) {
  Request r;
  r.path = path;
  ResponseRecorder w;
  router.ServeHTTP(w, r);
  return w;
}

// A fresh platform router with a root route map on it.
struct MuxFixture : ::testing::Test {
  ServeMux router;
  std::shared_ptr<GoHttpServeMux> mux = NewGoHttpServeMux("/", router);
  // May take every path, so that the matching tests can use the control routes' own.
  const RouteOwner owner = RouteOwner::ForControlRoutes();

  // The route that served path, or "404" with the platform's text checked.
  std::string Route(const std::string& path) const {
    const ResponseRecorder w = Serve(router, path);
    if (w.status() == 404) {
      EXPECT_EQ(w.body(), "404 page not found\n") << path;
      return "404";
    }
    return w.body().substr(0, w.body().find(' '));
  }
};

TEST_F(MuxFixture, ExactRouteFirstThenLongestPrefix) {
  for (const char* route : {"/plug/", "/plug/status", "/a/", "/a/b/", "/exact", "/dir/"}) {
    ASSERT_TRUE(mux->RegisterHandler(route, Named(route), owner).Ok());
  }
  const std::pair<const char*, const char*> cases[] = {
      {"/plug/status", "/plug/status"}, {"/plug/status/x", "/plug/"}, {"/plug", "404"},
      {"/plug/", "/plug/"},             {"/a/b/c", "/a/b/"},          {"/a/c", "/a/"},
      {"/a/b", "/a/"},                  {"/exact", "/exact"},         {"/exact/", "404"},
      {"/dir/", "/dir/"},               {"/", "404"},                 {"", "404"},
  };
  for (const auto& [path, route] : cases) EXPECT_EQ(Route(path), route) << path;

  mux->UnRegisterHandleFunc("/a/b/", owner);
  EXPECT_EQ(Route("/a/b/c"), "/a/");
  mux->UnRegisterHandleFunc("/plug/status", owner);
  EXPECT_EQ(Route("/plug/status"), "/plug/");
  mux->UnRegisterHandleFunc("/never-registered", owner);
  mux->UnRegisterHandleFunc("/plug/", owner);
  EXPECT_EQ(Route("/plug/x"), "404");
}

TEST_F(MuxFixture, ARouteHasOneOwnerUntilItIsRemoved) {
  EXPECT_TRUE(mux->RegisterHandler("/r/", Named("first"), owner).Ok());
  EXPECT_FALSE(mux->RegisterHandler("/r/", Named("second"), owner).Ok());
  EXPECT_EQ(Route("/r/x"), "first");
  EXPECT_FALSE(mux->RegisterHandler("", Named("empty"), owner).Ok());
  EXPECT_FALSE(mux->RegisterHandler("/no-handler", Handler(), owner).Ok());
  EXPECT_EQ(Route("/no-handler"), "404");

  mux->UnRegisterHandleFunc("/r/", owner);
  EXPECT_TRUE(mux->RegisterHandler("/r/", Named("second"), owner).Ok());
  EXPECT_EQ(Route("/r/x"), "second");
  // The removed entry left no trace in the prefix list: one removal empties it again.
  mux->UnRegisterHandleFunc("/r/", owner);
  EXPECT_EQ(Route("/r/x"), "404");
}

TEST_F(MuxFixture, EquallyLongPrefixesKeepRegistrationOrder) {
  // Neither is a prefix of the other's paths, so order only shows through removal.
  ASSERT_TRUE(mux->RegisterHandler("/x/", Named("x"), owner).Ok());
  ASSERT_TRUE(mux->RegisterHandler("/y/", Named("y"), owner).Ok());
  ASSERT_TRUE(mux->RegisterHandler("/long/", Named("long"), owner).Ok());
  EXPECT_EQ(Route("/x/1"), "x");
  EXPECT_EQ(Route("/y/1"), "y");
  EXPECT_EQ(Route("/long/1"), "long");
  mux->UnRegisterHandleFunc("/x/", owner);
  EXPECT_EQ(Route("/y/1"), "y");
  EXPECT_EQ(Route("/x/1"), "404");
}

TEST_F(MuxFixture, ARouteIsRemovedOnlyByItsOwnerAndTakenOnlyOnce) {
  const RouteOwner a = RouteOwner::New(), b = RouteOwner::New();
  ASSERT_TRUE(mux->RegisterHandler("/w/", Named("a"), a).Ok());
  EXPECT_EQ(mux->RegisterHandler("/w/", Named("b"), b).Text(), "路由/w/已被占用");
  EXPECT_EQ(mux->RegisterHandler("/w/", Named("a2"), a).Text(), "路由/w/已被占用");
  EXPECT_EQ(mux->CheckRoute("/w/", b).Text(), "路由/w/已被占用");
  EXPECT_FALSE(mux->UnRegisterHandleFunc("/w/", b));
  EXPECT_FALSE(mux->UnRegisterHandleFunc("/w/", RouteOwner::ForControlRoutes()));
  EXPECT_EQ(Route("/w/x"), "a");
  // A copy of the token is the same owner.
  const RouteOwner copy = a;
  EXPECT_TRUE(mux->UnRegisterHandleFunc("/w/", copy));
  EXPECT_EQ(Route("/w/x"), "404");
  EXPECT_TRUE(mux->CheckRoute("/w/", b).Ok());
  EXPECT_TRUE(mux->RegisterHandler("/w/", Named("b"), b).Ok());
  EXPECT_FALSE(mux->UnRegisterHandleFunc("/w/", a));
  EXPECT_EQ(Route("/w/x"), "b");
}

TEST_F(MuxFixture, OnlyTheControlRoutesTakePathsUnderTheirPrefixes) {
  const RouteOwner plug = RouteOwner::New(), control = RouteOwner::ForControlRoutes();
  for (const char* route : {"/sys/cmd", "/sys/", "/sys/reload", "/sys/file/upload", "/plug/", "/plug/status",
                            "/plug/x/", "/sys//cmd"}) {
    const std::string want = std::string("路由") + route + "属于控制服务, 不能注册";
    EXPECT_EQ(mux->CheckRoute(route, plug).Text(), want) << route;
    EXPECT_EQ(mux->RegisterHandler(route, Named("plug"), plug).Text(), want) << route;
  }
  // Paths that only look alike serve nothing of the control routes (matching is byte-wise).
  for (const char* route : {"/sys", "/plug", "/system/", "/plugs/", "/SYS/cmd", "//sys/cmd", "/x/sys/cmd"}) {
    EXPECT_TRUE(mux->RegisterHandler(route, Named("plug"), plug).Ok()) << route;
  }
  ASSERT_TRUE(mux->RegisterHandler("/sys/cmd", Named("control"), control).Ok());
  ASSERT_TRUE(mux->RegisterHandler("/plug/", Named("control"), control).Ok());
  for (const char* path : {"/sys/cmd", "/plug/", "/plug/p1/status"}) EXPECT_EQ(Route(path), "control") << path;
  EXPECT_EQ(Route("/SYS/cmd"), "plug");
  // Another control service neither takes nor removes them.
  const RouteOwner second = RouteOwner::ForControlRoutes();
  EXPECT_EQ(mux->RegisterHandler("/sys/cmd", Named("second"), second).Text(), "路由/sys/cmd已被占用");
  EXPECT_FALSE(mux->UnRegisterHandleFunc("/sys/cmd", second));
  EXPECT_FALSE(mux->UnRegisterHandleFunc("/sys/cmd", plug));
  EXPECT_EQ(Route("/sys/cmd"), "control");
}

TEST(GoHttpServeMux, ControlPrefixesCountBelowTheMapsPrefix) {
  ServeMux router;
  const RouteOwner plug = RouteOwner::New();
  const auto below_sys = NewGoHttpServeMux("/sys/", router);
  EXPECT_EQ(below_sys->RegisterHandler("/cmd", Named("x"), plug).Text(), "路由/sys/cmd属于控制服务, 不能注册");
  ServeMux other;
  const auto below_api = NewGoHttpServeMux("/api/", other);
  EXPECT_TRUE(below_api->RegisterHandler("/sys/cmd", Named("x"), plug).Ok());
}

// A request to path with the given method and headers, for a host at 127.0.0.1:9000.
ResponseRecorder ServeFrom(const ServeMux& router, const std::string& method, const std::string& path,
                           const std::vector<std::pair<std::string, std::string>>& headers) {
  Request r;
  r.method = method;
  r.path = path;
  r.headers.Set("Host", "127.0.0.1:9000");
  for (const auto& [name, value] : headers) r.headers.Set(name, value);
  ResponseRecorder w;
  router.ServeHTTP(w, r);
  return w;
}

TEST_F(MuxFixture, AStrictRouteRefusesWhatABrowserMarksAsCrossOriginWhateverItsMethod) {
  const RouteOwner plug = RouteOwner::New();
  ASSERT_TRUE(mux->RegisterHandler("/up", Named("up"), plug).Ok());  // declares nothing: strict
  ASSERT_TRUE(mux->RegisterHandler("/files/", Named("files"), plug, RouteClass::kReadOnly).Ok());
  ASSERT_TRUE(mux->RegisterHandler("/db/", Named("db"), plug, RouteClass::kDecidesPerRequest).Ok());
  const Handler matched = mux->Match("/up");
  using Headers = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    Headers headers;
    bool cross;
  };
  const Case cases[] = {
      {{}, false},
      {{{"Sec-Fetch-Site", "same-origin"}}, false},
      {{{"Sec-Fetch-Site", "none"}}, false},
      {{{"Origin", "http://127.0.0.1:9000"}}, false},
      {{{"Sec-Fetch-Site", "cross-site"}}, true},
      {{{"Sec-Fetch-Site", "same-site"}}, true},
      {{{"Sec-Fetch-Site", "Same-Origin"}}, true},
      {{{"Origin", "null"}}, true},
      {{{"Origin", "http://evil.example"}}, true},
      {{{"Origin", "http://127.0.0.1:9001"}}, true},
      {{{"Origin", "chrome-extension://x"}}, true},
      {{{"Sec-Fetch-Site", "cross-site"}, {"Origin", "http://127.0.0.1:9000"}}, true},
  };
  for (const Case& c : cases) {
    for (const char* method : {"GET", "POST", "OPTIONS", "PUT", "HEAD"}) {
      const ResponseRecorder up = ServeFrom(router, method, "/up", c.headers);
      const std::string what = std::string(method) + " " + (c.headers.empty() ? "" : c.headers.front().second);
      const bool unmarked_read = c.headers.empty() && (std::string(method) == "GET" || std::string(method) == "HEAD");
      if (c.cross) {
        EXPECT_EQ(up.status(), 403) << what;
        EXPECT_EQ(up.body(), "403 Forbidden: cross-origin request\n") << what;
      } else if (unmarked_read) {  // a GET that may write shows it is no cross-site request
        EXPECT_EQ(up.status(), 403) << what;
        EXPECT_EQ(up.body(), std::string("403 Forbidden: ") + platform::http::kUnmarkedReadRefusal + "\n") << what;
      } else {
        EXPECT_EQ(up.body(), "up /up") << what;
      }
      EXPECT_EQ(ServeFrom(router, method, "/files/a", c.headers).body(), "files /files/a") << what;
      EXPECT_EQ(ServeFrom(router, method, "/db/t/list", c.headers).body(), "db /db/t/list") << what;
    }
    // A handler found by Match keeps its route's admission.
    Request r;
    r.method = "POST";
    r.path = "/up";
    r.headers.Set("Host", "127.0.0.1:9000");
    for (const auto& [name, value] : c.headers) r.headers.Set(name, value);
    ResponseRecorder w;
    matched(w, r);
    EXPECT_EQ(w.status(), c.cross ? 403 : 200);
  }
}

TEST_F(MuxFixture, RoutesAreListedWithTheirClasses) {
  const RouteOwner plug = RouteOwner::New();
  ASSERT_TRUE(mux->RegisterHandler("/up", Named("up"), plug).Ok());
  ASSERT_TRUE(mux->RegisterHandler("/files/", Named("files"), plug, RouteClass::kReadOnly).Ok());
  ASSERT_TRUE(mux->RegisterHandler("/db/", Named("db"), plug, RouteClass::kDecidesPerRequest).Ok());
  ASSERT_TRUE(mux->RegisterHandler("/gone", Named("gone"), plug, RouteClass::kReadOnly).Ok());
  ASSERT_TRUE(mux->UnRegisterHandleFunc("/gone", plug));
  std::string listed;
  for (const gohttp::RouteInfo& r : mux->Routes()) listed += r.route + "=" + RouteClassName(r.cls) + " ";
  EXPECT_EQ(listed, "/db/=per-request /files/=read-only /up=state-changing ");
  // The map's mount on the router leaves the admission to the map.
  ASSERT_EQ(router.Routes().size(), 1u);
  EXPECT_EQ(router.Routes().front().pattern, "/");
  EXPECT_EQ(router.Routes().front().cls, RouteClass::kDecidesPerRequest);
}

TEST(GoHttpServeMux, PrefixMapIsMountedBelowItsPrefixAndStripsIt) {
  ServeMux router;
  for (const char* prefix : {"/api/", "/api"}) {
    ServeMux own;
    const auto mux = NewGoHttpServeMux(prefix, own);
    const RouteOwner owner = RouteOwner::New();
    EXPECT_EQ(mux->PrefixPattern(), "/api");
    ASSERT_TRUE(mux->RegisterHandler("/x", Named("x"), owner).Ok());
    ASSERT_TRUE(mux->RegisterHandler("/d/", Named("d"), owner).Ok());
    EXPECT_EQ(Serve(own, "/api/x").body(), "x /x");
    EXPECT_EQ(Serve(own, "/api/d/e").body(), "d /d/e");
    EXPECT_EQ(Serve(own, "/x").status(), 404);     // not below the mount
    EXPECT_EQ(Serve(own, "/api").status(), 404);   // the mount is "/api/"
  }
  // A map whose last owner is gone answers 404 on its mount.
  auto gone = NewGoHttpServeMux("/g/", router);
  ASSERT_TRUE(gone->RegisterHandler("/x", Named("x"), RouteOwner::New()).Ok());
  EXPECT_EQ(Serve(router, "/g/x").status(), 200);
  gone.reset();
  EXPECT_EQ(Serve(router, "/g/x").status(), 404);
}

TEST_F(MuxFixture, RoutesChangeWhileRequestsAreServed) {
  ASSERT_TRUE(mux->RegisterHandler("/stay/", Named("stay"), owner).Ok());
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> servers;
  for (int t = 0; t < 4; ++t) {
    servers.emplace_back([&] {
      while (!stop.load()) {
        if (Route("/stay/x") != "stay") ++wrong;
        const std::string r = Route("/come/go/x");
        if (r != "/come/" && r != "/come/go/" && r != "404") ++wrong;
      }
    });
  }
  for (int i = 0; i < 2000; ++i) {
    (void)mux->RegisterHandler("/come/", Named("/come/"), owner);
    (void)mux->RegisterHandler("/come/go/", Named("/come/go/"), owner);
    mux->UnRegisterHandleFunc("/come/go/", owner);
    mux->UnRegisterHandleFunc("/come/", owner);
  }
  stop = true;
  for (auto& t : servers) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(Route("/come/go/x"), "404");
  EXPECT_EQ(Route("/stay/x"), "stay");
}

TEST_F(MuxFixture, AFailingHandlerIsCaughtWithThePath) {
  std::string debug;
  utils::SetPanicHook([&](const utils::Variant& value, const utils::VariantList& args) {
    debug = value.String() + "|" + (args.empty() ? std::string() : args.front().String());
    return true;
  });
  ASSERT_TRUE(mux->RegisterHandler("/boom", [](ResponseWriter&, Request&) { throw utils::Panic("broken"); }, owner).Ok());
  EXPECT_EQ(Serve(router, "/boom").status(), 200);  // caught: the request ends, nothing written
  utils::SetPanicHook(nullptr);
  EXPECT_EQ(debug, "broken|/boom");
}

TEST(DefaultHttpHandleMap, MadeOnceAndServedByTheDefaultRouter) {
  // The map is made once per process: where an earlier test made it, this runs in a process of its own.
  if (!testsupport::RunsHere(gohttp::DefaultHttpHandleMap() == nullptr)) return;
  const RouteOwner owner = RouteOwner::New();
  const utils::Error nil = gohttp::HttpHandle("/early", Named("early"), owner);
  ASSERT_FALSE(nil.Ok());
  EXPECT_EQ(nil.Text(), "DefaultHttpHandleMap is nil");
  gohttp::UnHandle("/early", owner);  // nothing to remove from, and no failure

  std::vector<std::shared_ptr<GoHttpServeMux>> made(8);
  std::vector<std::thread> threads;
  for (auto& m : made) threads.emplace_back([&m] { m = gohttp::CheckDefaultHttpHandleMap(); });
  for (auto& t : threads) t.join();
  for (const auto& m : made) EXPECT_EQ(m, made.front());
  EXPECT_EQ(gohttp::DefaultHttpHandleMap(), made.front());

  ASSERT_TRUE(gohttp::HttpHandle("/dm/", Named("dm"), owner).Ok());
  EXPECT_EQ(gohttp::HttpHandle("/dm/", Named("other"), RouteOwner::New()).Text(), "路由/dm/已被占用");
  // A server given no handler serves the platform's default router, on which the map sits.
  const auto server = plgtest::StartServer({});
  const std::string url = plgtest::BaseUrl(*server) + "/dm/a";
  auto curl = [&] { return plgtest::Curl("-H 'X-Requested-With: t' " + url).out; };
  EXPECT_EQ(curl(), "dm /dm/a");
  gohttp::UnHandle("/dm/", owner);
  EXPECT_EQ(curl(), "404 page not found\n");
}

}  // namespace
