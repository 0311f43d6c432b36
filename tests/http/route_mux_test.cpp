// The route map: matching, registration and removal (also while requests are served), the
// mount below a prefix, the default map on the platform's default router, failing handlers.
#include "http/route_mux.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "foundation/panic.h"
#include "platform/http/response_recorder.h"
#include "platform/http_peers.h"

namespace {

using gohttp::GoHttpServeMux;
using gohttp::NewGoHttpServeMux;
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
    ASSERT_TRUE(mux->RegisterHandler(route, Named(route)));
  }
  const std::pair<const char*, const char*> cases[] = {
      {"/plug/status", "/plug/status"}, {"/plug/status/x", "/plug/"}, {"/plug", "404"},
      {"/plug/", "/plug/"},             {"/a/b/c", "/a/b/"},          {"/a/c", "/a/"},
      {"/a/b", "/a/"},                  {"/exact", "/exact"},         {"/exact/", "404"},
      {"/dir/", "/dir/"},               {"/", "404"},                 {"", "404"},
  };
  for (const auto& [path, route] : cases) EXPECT_EQ(Route(path), route) << path;

  mux->UnRegisterHandleFunc("/a/b/");
  EXPECT_EQ(Route("/a/b/c"), "/a/");
  mux->UnRegisterHandleFunc("/plug/status");
  EXPECT_EQ(Route("/plug/status"), "/plug/");
  mux->UnRegisterHandleFunc("/never-registered");
  mux->UnRegisterHandleFunc("/plug/");
  EXPECT_EQ(Route("/plug/x"), "404");
}

TEST_F(MuxFixture, ARouteHasOneOwnerUntilItIsRemoved) {
  EXPECT_TRUE(mux->RegisterHandler("/r/", Named("first")));
  EXPECT_FALSE(mux->RegisterHandler("/r/", Named("second")));
  EXPECT_EQ(Route("/r/x"), "first");
  EXPECT_FALSE(mux->RegisterHandler("", Named("empty")));
  EXPECT_FALSE(mux->RegisterHandler("/no-handler", Handler()));
  EXPECT_EQ(Route("/no-handler"), "404");

  mux->UnRegisterHandleFunc("/r/");
  EXPECT_TRUE(mux->RegisterHandler("/r/", Named("second")));
  EXPECT_EQ(Route("/r/x"), "second");
  // The removed entry left no trace in the prefix list: one removal empties it again.
  mux->UnRegisterHandleFunc("/r/");
  EXPECT_EQ(Route("/r/x"), "404");
}

TEST_F(MuxFixture, EquallyLongPrefixesKeepRegistrationOrder) {
  // Neither is a prefix of the other's paths, so order only shows through removal.
  ASSERT_TRUE(mux->RegisterHandler("/x/", Named("x")));
  ASSERT_TRUE(mux->RegisterHandler("/y/", Named("y")));
  ASSERT_TRUE(mux->RegisterHandler("/long/", Named("long")));
  EXPECT_EQ(Route("/x/1"), "x");
  EXPECT_EQ(Route("/y/1"), "y");
  EXPECT_EQ(Route("/long/1"), "long");
  mux->UnRegisterHandleFunc("/x/");
  EXPECT_EQ(Route("/y/1"), "y");
  EXPECT_EQ(Route("/x/1"), "404");
}

TEST(GoHttpServeMux, PrefixMapIsMountedBelowItsPrefixAndStripsIt) {
  ServeMux router;
  for (const char* prefix : {"/api/", "/api"}) {
    ServeMux own;
    const auto mux = NewGoHttpServeMux(prefix, own);
    EXPECT_EQ(mux->PrefixPattern(), "/api");
    ASSERT_TRUE(mux->RegisterHandler("/x", Named("x")));
    ASSERT_TRUE(mux->RegisterHandler("/d/", Named("d")));
    EXPECT_EQ(Serve(own, "/api/x").body(), "x /x");
    EXPECT_EQ(Serve(own, "/api/d/e").body(), "d /d/e");
    EXPECT_EQ(Serve(own, "/x").status(), 404);     // not below the mount
    EXPECT_EQ(Serve(own, "/api").status(), 404);   // the mount is "/api/"
  }
  // A map whose last owner is gone answers 404 on its mount.
  auto gone = NewGoHttpServeMux("/g/", router);
  ASSERT_TRUE(gone->RegisterHandler("/x", Named("x")));
  EXPECT_EQ(Serve(router, "/g/x").status(), 200);
  gone.reset();
  EXPECT_EQ(Serve(router, "/g/x").status(), 404);
}

TEST_F(MuxFixture, RoutesChangeWhileRequestsAreServed) {
  ASSERT_TRUE(mux->RegisterHandler("/stay/", Named("stay")));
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
    mux->RegisterHandler("/come/", Named("/come/"));
    mux->RegisterHandler("/come/go/", Named("/come/go/"));
    mux->UnRegisterHandleFunc("/come/go/");
    mux->UnRegisterHandleFunc("/come/");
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
  ASSERT_TRUE(mux->RegisterHandler("/boom", [](ResponseWriter&, Request&) { throw utils::Panic("broken"); }));
  EXPECT_EQ(Serve(router, "/boom").status(), 200);  // caught: the request ends, nothing written
  utils::SetPanicHook(nullptr);
  EXPECT_EQ(debug, "broken|/boom");
}

TEST(DefaultHttpHandleMap, MadeOnceAndServedByTheDefaultRouter) {
  if (gohttp::DefaultHttpHandleMap()) GTEST_SKIP() << "an earlier test of this process made the map";
  const utils::Error nil = gohttp::HttpHandle("/early", Named("early"));
  ASSERT_FALSE(nil.Ok());
  EXPECT_EQ(nil.Text(), "DefaultHttpHandleMap is nil");
  gohttp::UnHandle("/early");  // nothing to remove from, and no failure

  std::vector<std::shared_ptr<GoHttpServeMux>> made(8);
  std::vector<std::thread> threads;
  for (auto& m : made) threads.emplace_back([&m] { m = gohttp::CheckDefaultHttpHandleMap(); });
  for (auto& t : threads) t.join();
  for (const auto& m : made) EXPECT_EQ(m, made.front());
  EXPECT_EQ(gohttp::DefaultHttpHandleMap(), made.front());

  ASSERT_TRUE(gohttp::HttpHandle("/dm/", Named("dm")).Ok());
  EXPECT_TRUE(gohttp::HttpHandle("/dm/", Named("other")).Ok());  // refused silently
  // A server given no handler serves the platform's default router, on which the map sits.
  const auto server = plgtest::StartServer({});
  const std::string url = plgtest::BaseUrl(*server) + "/dm/a";
  auto curl = [&] { return plgtest::Curl(url).out; };
  EXPECT_EQ(curl(), "dm /dm/a");
  gohttp::UnHandle("/dm/");
  EXPECT_EQ(curl(), "404 page not found\n");
}

}  // namespace
