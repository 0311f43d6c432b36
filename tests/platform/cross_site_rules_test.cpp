// The two request rules that keep a page of another site from driving the host through a
// browser: which Content-Types make a body JSON, and which requests a route that changes state
// admits (method, and the browser's own marks of where a request came from).
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/http/media_type.h"
#include "platform/http/response_recorder.h"
#include "platform/http/state_change.h"

namespace {

using namespace platform::http;

TEST(IsJSONMediaType, AnyJsonEssenceButWhatABrowserSendsCrossSite) {
  const std::pair<const char*, bool> cases[] = {
      {"application/json", true},
      {"application/json; charset=utf-8", true},
      {"Application/JSON ; Charset=UTF-8", true},
      {"application/ld+json", true},
      {"application/vnd.api+json", true},
      {"text/json", true},
      {"application/x-json", true},
      {"TEXT/JSON", true},
      {"application/json; a", true},  // parameters do not change the essence
      {"application/json, text/plain", true},  // no browser sends this without a preflight
      {" \tapplication/json\t", true},
      // What a page of another site can send without a preflight, whatever its parameters say.
      {"text/plain; a=json", false},
      {"text/plain;charset=json", false},
      {"Text/Plain ; a=json", false},
      {"\ttext/plain\t;json", false},
      {"application/x-www-form-urlencoded; json=1", false},
      {"multipart/form-data; boundary=json", false},
      {"text/html", false},
      {"application/octet-stream", false},
      {"", false},
  };
  for (const auto& [type, want] : cases) EXPECT_EQ(IsJSONMediaType(type), want) << type;
}

struct Admission {
  int status;  // 0: admitted
  std::string allow;
};

Admission Admit(const std::string& method, const std::vector<std::pair<std::string, std::string>>& headers) {
  Request r;
  r.method = method;
  r.headers.Set("Host", "127.0.0.1:9000");
  for (const auto& [name, value] : headers) r.headers.Set(name, value);
  ResponseRecorder w;
  if (AdmitStateChange(r, w)) return {0, ""};
  return {w.status(), w.headers().Get("Allow")};
}

TEST(AdmitStateChange, OnlyPostsFromNoOtherOrigin) {
  struct Case {
    const char* method;
    std::vector<std::pair<std::string, std::string>> headers;
    int status;
  };
  const Case cases[] = {
      {"POST", {}, 0},  // curl, a management service
      {"POST", {{"Origin", "http://127.0.0.1:9000"}}, 0},
      {"POST", {{"Origin", "HTTP://127.0.0.1:9000"}}, 0},
      {"POST", {{"Sec-Fetch-Site", "same-origin"}, {"Origin", "http://127.0.0.1:9000"}}, 0},
      {"POST", {{"Sec-Fetch-Site", "none"}}, 0},  // typed into the address bar
      {"GET", {}, 405},
      {"HEAD", {}, 405},
      {"OPTIONS", {}, 405},
      {"OPTIONS", {{"Origin", "http://evil.example"}}, 403},  // a preflight is never granted
      {"GET", {{"Sec-Fetch-Site", "cross-site"}}, 403},  // whatever the method
      {"PUT", {}, 405},
      {"post", {}, 405},  // methods are case-sensitive
      // Marked by the browser as coming from a page elsewhere.
      {"POST", {{"Sec-Fetch-Site", "cross-site"}, {"Origin", "http://evil.example"}}, 403},
      {"POST", {{"Sec-Fetch-Site", "same-site"}, {"Origin", "http://127.0.0.1:9001"}}, 403},
      {"POST", {{"Sec-Fetch-Site", "cross-site"}, {"Origin", "http://127.0.0.1:9000"}}, 403},
      {"POST", {{"Origin", "http://127.0.0.1:9001"}}, 403},  // a browser without Sec-Fetch-*
      {"POST", {{"Origin", "http://127.0.0.1"}}, 403},
      {"POST", {{"Origin", "http://127.0.0.1:9000.evil.example"}}, 403},
      {"POST", {{"Origin", "null"}}, 403},  // a sandboxed frame or a local file
      {"POST", {{"Origin", ""}}, 403},
  };
  for (const Case& c : cases) {
    const Admission got = Admit(c.method, c.headers);
    std::string label = c.method;
    for (const auto& [name, value] : c.headers) label += " " + name + "=" + value;
    EXPECT_EQ(got.status, c.status) << label;
    EXPECT_EQ(got.allow, c.status == 405 ? "POST" : "") << label;
  }
}

// A GET or HEAD that would change state is served only when it shows it is no cross-site
// browser request: Chromium sends neither Sec-Fetch-Site nor Origin on an <img>, a no-cors
// fetch or a navigation to a device reached by name or LAN address. Other methods as before.
TEST(AdmitFromSameOrigin, AGetOrHeadShowsItIsNoCrossSiteRequest) {
  struct Case {
    const char* method;
    std::vector<std::pair<std::string, std::string>> headers;
    int status;
  };
  const Case cases[] = {
      {"GET", {}, 403},  // an <img>, a link, a no-cors fetch: nothing says where it came from
      {"HEAD", {}, 403},
      {"GET", {{"Referer", "http://127.0.0.1:9000/"}}, 403},  // a page can send any Referer path
      {"GET", {{"Content-Type", "text/plain"}}, 403},
      {"GET", {{"X-Requested-With", ""}}, 403},
      {"GET", {{"X-Requested-With", "curl"}}, 0},
      {"HEAD", {{"x-requested-with", "1"}}, 0},
      {"GET", {{"Content-Type", "application/json"}}, 0},
      {"GET", {{"Sec-Fetch-Site", "same-origin"}}, 0},
      {"GET", {{"Sec-Fetch-Site", "none"}}, 0},
      {"GET", {{"Origin", "http://127.0.0.1:9000"}}, 0},
      {"GET", {{"Sec-Fetch-Site", "cross-site"}, {"X-Requested-With", "x"}}, 403},
      {"GET", {{"Origin", "http://evil.example"}, {"X-Requested-With", "x"}}, 403},
      {"POST", {}, 0},  // curl's POST needs nothing
      {"DELETE", {}, 0},
  };
  for (const Case& c : cases) {
    Request r;
    r.method = c.method;
    r.headers.Set("Host", "127.0.0.1:9000");
    std::string label = c.method;
    for (const auto& [name, value] : c.headers) {
      r.headers.Set(name, value);
      label += " " + name + "=" + value;
    }
    ResponseRecorder w;
    const bool admitted = AdmitFromSameOrigin(r, w);
    EXPECT_EQ(admitted ? 0 : w.status(), c.status) << label;
    if (c.status == 403 && !r.headers.Has("Origin") && !r.headers.Has("Sec-Fetch-Site")) {
      EXPECT_NE(w.body().find("X-Requested-With"), std::string::npos) << label << ": " << w.body();
    }
  }
}

TEST(StateChanging, AnswersBeforeTheHandlerRuns) {
  int calls = 0;
  const Handler handler = StateChanging([&](ResponseWriter& w, Request&) {
    ++calls;
    w.Write("done");
  });
  Request get;
  get.method = "GET";
  ResponseRecorder refused;
  handler(refused, get);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(refused.status(), 405);
  EXPECT_EQ(refused.body(), "405 Method Not Allowed\n");
  EXPECT_EQ(refused.headers().Get("Allow"), "POST");

  Request cross;
  cross.method = "POST";
  cross.headers.Set("Host", "device:80");
  cross.headers.Set("Origin", "http://attacker.example");
  ResponseRecorder forbidden;
  handler(forbidden, cross);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(forbidden.status(), 403);
  EXPECT_EQ(forbidden.body(), "403 Forbidden: cross-origin request\n");

  Request post;
  post.method = "POST";
  ResponseRecorder admitted;
  handler(admitted, post);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(admitted.body(), "done");
}

}  // namespace
