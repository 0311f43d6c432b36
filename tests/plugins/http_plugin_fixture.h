// Fixtures of the HTTP plug-in tests: one control service per test process on a free port of
// 127.0.0.1 (the listener every plug-in route is served on), curl against it, and requests
// served in process through the default route map or the platform's default router.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/http/response_recorder.h"
#include "platform/http/serve_mux.h"
#include "platform/http_peers.h"
#include "plugins/plugin_fixture.h"
#include "support/tcp_peers.h"
#include "http/route_mux.h"

namespace plugtest {

inline constexpr char kControlId[] = "files-ctl";

// "http://127.0.0.1:<port>" of the control service, started on first use after each stop.
inline std::string& ControlUrlSlot() {
  static std::string url;
  return url;
}
inline const std::string& ControlUrl() {
  std::string& url = ControlUrlSlot();
  if (url.empty()) {
    InitModules();
    const uint16_t port = tcptest::FreePort();
    Load(kControlId, "net.http.plgctrl", "{\"addr\":\"127.0.0.1:" + std::to_string(port) + "\"}");
    EXPECT_TRUE(testsupport::Eventually([&] { return tcptest::Accepts(port); }));
    url = "http://127.0.0.1:" + std::to_string(port);
  }
  return url;
}
// Releases the control service (its server and connection threads end); for TearDownTestSuite.
inline void StopControl() {
  if (ControlUrlSlot().empty()) return;
  Unload({kControlId});
  ControlUrlSlot().clear();
}

struct InProcessReply {
  int status = 0;
  platform::http::Headers headers;
  std::string body;
};

// GET path through the platform's default router (and so through the default route map).
inline InProcessReply Get(const std::string& path, const std::string& query = "") {
  platform::http::Request r;
  r.method = "GET";
  r.path = path;
  r.raw_query = query;
  platform::http::ResponseRecorder w;
  gohttp::CheckDefaultHttpHandleMap();
  platform::http::DefaultServeMux().ServeHTTP(w, r);
  return {w.status(), w.headers(), w.body()};
}

}  // namespace plugtest
