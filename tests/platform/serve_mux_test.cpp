#include "platform/http/serve_mux.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/error_reply.h"
#include "platform/http/response_recorder.h"

namespace {

using namespace platform::http;

// A handler that answers with its own pattern, so a test sees which route served.
Handler Named(const std::string& name) {
  return [name](ResponseWriter& w, Request&) { w.Write(name); };
}

ResponseRecorder Serve(const ServeMux& mux, const std::string& path) {
  Request r;
  r.path = path;
  ResponseRecorder w;
  mux.ServeHTTP(w, r);
  return w;
}

TEST(ServeMux, ExactFirstThenLongestPrefix) {
  ServeMux mux;
  for (const char* pattern : {"/plug/", "/plug/status", "/a/", "/a/b/", "/exact"}) {
    ASSERT_TRUE(mux.Handle(pattern, Named(pattern)));
  }
  const std::pair<const char*, const char*> cases[] = {
      {"/plug/status", "/plug/status"},
      {"/plug/status/x", "/plug/"},
      {"/plug/", "/plug/"},
      {"/plug/tcp1/do", "/plug/"},
      {"/plug", ""},
      {"/a/b/c", "/a/b/"},
      {"/a/b/", "/a/b/"},
      {"/a/c", "/a/"},
      {"/a/b", "/a/"},
      {"/exact", "/exact"},
      {"/exact/more", ""},
      {"/", ""},
  };
  for (const auto& [path, route] : cases) {
    const ResponseRecorder w = Serve(mux, path);
    if (*route == 0) {
      EXPECT_EQ(w.status(), 404) << path;
      EXPECT_EQ(w.body(), "404 page not found\n") << path;
    } else {
      EXPECT_EQ(w.status(), 200) << path;
      EXPECT_EQ(w.body(), route) << path;
    }
  }
}

TEST(ServeMux, RootPatternCatchesWhatNothingLongerClaims) {
  ServeMux mux;
  ASSERT_TRUE(mux.Handle("/", Named("/")));
  ASSERT_TRUE(mux.Handle("/sys/", Named("/sys/")));
  EXPECT_EQ(Serve(mux, "/sys/cmd").body(), "/sys/");
  EXPECT_EQ(Serve(mux, "/anything/else").body(), "/");
  EXPECT_EQ(Serve(mux, "/").body(), "/");
}

TEST(ServeMux, RefusesEmptyAndTakenPatterns) {
  ServeMux mux;
  EXPECT_TRUE(mux.Handle("/x/", Named("first")));
  EXPECT_FALSE(mux.Handle("/x/", Named("second")));
  EXPECT_FALSE(mux.Handle("", Named("empty")));
  EXPECT_FALSE(mux.Handle("/y", Handler()));
  EXPECT_EQ(Serve(mux, "/x/1").body(), "first");
  EXPECT_FALSE(static_cast<bool>(mux.Match("/y")));
}

TEST(ServeMux, RoutesAddedWhileServing) {
  ServeMux mux;
  ASSERT_TRUE(mux.Handle("/", Named("/")));
  std::atomic<bool> done{false};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      while (!done.load()) {
        const std::string body = Serve(mux, "/r/7/x").body();
        EXPECT_TRUE(body == "/" || body == "/r/7/") << body;
      }
    });
  }
  for (int i = 0; i < 200; ++i)
    mux.Handle("/r/" + std::to_string(i) + "/", Named("/r/" + std::to_string(i) + "/"));
  done = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(Serve(mux, "/r/7/x").body(), "/r/7/");
}

TEST(ServeMux, ARouteThatDeclaresNothingRefusesOtherOriginsAndIsListed) {
  ServeMux mux;
  ASSERT_TRUE(mux.Handle("/change", Named("change")));
  ASSERT_TRUE(mux.Handle("/read/", Named("read"), RouteClass::kReadOnly));
  ASSERT_TRUE(mux.Handle("/own/", Named("own"), RouteClass::kDecidesPerRequest));
  for (const char* method : {"GET", "POST"}) {
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"Sec-Fetch-Site", "cross-site"}, {"Origin", "http://evil.example"}, {"Sec-Fetch-Site", "same-origin"}}) {
      const bool cross = value != "same-origin";
      const auto serve = [&](const std::string& path) {
        Request r;
        r.method = method;
        r.path = path;
        r.headers.Set("Host", "127.0.0.1:9000");
        r.headers.Set(name, value);
        ResponseRecorder w;
        mux.ServeHTTP(w, r);
        return w;
      };
      EXPECT_EQ(serve("/change").status(), cross ? 403 : 200) << method << " " << value;
      EXPECT_EQ(serve("/read/x").body(), "read") << method << " " << value;
      EXPECT_EQ(serve("/own/x").body(), "own") << method << " " << value;
    }
  }
  std::string listed;
  for (const ServeMux::RouteEntry& e : mux.Routes()) listed += e.pattern + "=" + RouteClassName(e.cls) + " ";
  EXPECT_EQ(listed, "/change=state-changing /own/=per-request /read/=read-only ");
}

TEST(ErrorReply, PlainTextWithNosniff) {
  ResponseRecorder w;
  w.Header().Set("Content-Length", "99");
  Error(w, "plug:x not found!", 404);
  EXPECT_EQ(w.status(), 404);
  EXPECT_EQ(w.body(), "plug:x not found!\n");
  EXPECT_EQ(w.headers().Get("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(w.headers().Get("X-Content-Type-Options"), "nosniff");
  EXPECT_FALSE(w.headers().Has("Content-Length"));
  EXPECT_EQ(StatusLine(431), "431 Request Header Fields Too Large");
  EXPECT_EQ(StatusLine(299), "299");
}

}  // namespace
