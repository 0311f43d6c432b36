// Secrets of the real host's clients and peers, in every encoding, shown nowhere: clients whose
// URLs carry user:password and secret query names fail to dial a closed port, a peer sends the
// WebSocket server frames that it cannot read (logged as excerpts), and the console, the log
// files, the lines the network logger ships, the status pages and the change log are read back.
// And the user information of a URL reaches the endpoint as Basic authorization, and no other
// host or port that a redirect leads to.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e/support/control_requests.h"
#include "e2e/support/host_process.h"
#include "support/temp_dir.h"
#include "support/ws_peers.h"

namespace {

namespace fs = std::filesystem;
using e2e::Request;

// Two HTTP endpoints on 127.0.0.1, A and B: {"ev":"ports","a":A,"b":B} once, then
// {"ev":"req","port":P,"path":X,"auth":Authorization or "","body":B} for every request. On A,
// "/to-b..." answers 302 to B's "/landed", "/to-name..." 302 to "http://localhost:A/named",
// "/same..." 302 to "/landed-same"; everything else answers 200 {"code":0}.
constexpr const char* kRecorderScript = R"PY(
import http.server, json, socketserver, sys, threading
lock = threading.Lock()
def out(**kw):
    with lock:
        sys.stdout.write(json.dumps(kw) + "\n"); sys.stdout.flush()
class S(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
ports = {}
class H(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *a): pass
    def answer(self):
        n = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(n).decode("utf-8", "replace") if n else ""
        port = self.server.server_address[1]
        out(ev="req", port=port, path=self.path, auth=self.headers.get("Authorization") or "", body=body)
        to = None
        if port == ports["a"]:
            if self.path.startswith("/to-b"): to = "http://127.0.0.1:%d/landed" % ports["b"]
            elif self.path.startswith("/to-name"): to = "http://localhost:%d/named" % ports["a"]
            elif self.path.startswith("/same"): to = "/landed-same"
        if to:
            self.send_response(302); self.send_header("Location", to); self.send_header("Content-Length", "0")
            self.end_headers(); return
        reply = b'{"code":0}'
        self.send_response(200); self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(reply))); self.end_headers(); self.wfile.write(reply)
    do_GET = answer
    do_POST = answer
a, b = S(("127.0.0.1", 0), H), S(("127.0.0.1", 0), H)
ports["a"], ports["b"] = a.server_address[1], b.server_address[1]
for s in (a, b): threading.Thread(target=s.serve_forever, daemon=True).start()
out(ev="ports", a=ports["a"], b=ports["b"])
for line in sys.stdin: pass
)PY";

struct Recorder {
  Recorder() : peer(kRecorderScript) {
    if (const auto e = peer.Expect("ports")) {
      a = static_cast<int>(e->AsInt64("a"));
      b = static_cast<int>(e->AsInt64("b"));
    }
  }
  std::string Url(int port, const std::string& userinfo, const std::string& path) const {
    return "http://" + userinfo + "@127.0.0.1:" + std::to_string(port) + path;
  }
  testsupport::PyWsPeer peer;
  int a = -1, b = -1;
};

std::string LogFiles(const e2e::HostProcess& host) {
  std::string all;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(host.File("log"), ec)) all += testsupport::ReadText(e.path().string());
  return all;
}

constexpr const char* kConsoleAndFile =
    R"(<logging><filter><type>console</type><level>DEBUG</level><property name="format">[%L] %M</property></filter>)"
    R"(<filter><type>file</type><level>DEBUG</level><property name="filename">log/app.log</property>)"
    R"(<property name="format">[%L] %M</property></filter></logging>)";

TEST(SecretMasking, NoSecretOfADialOrAFrameShowsInLogsShippedLinesStatusPagesOrTheChangeLog) {
  Recorder shipped;
  ASSERT_GT(shipped.a, 0);
  const uint16_t port = e2e::FreeLoopbackPort(), closed = e2e::FreeLoopbackPort();
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  const std::string at_closed = "@127.0.0.1:" + std::to_string(closed);
  // Secret query names: percent-encoded, encoded twice, upper case, short.
  const std::string query = "?pass%77ord=PwEnc1&auth=Auth1&PASSWORD=Upper1&pass%2577ord=Dbl1&%41uth=Auth2&n=1";
  const std::string ws_url = "ws://wsu:WsUserPw1" + at_closed + "/ws" + query;
  const std::string files_ws = R"({"id":"wssvr","type":"http.cmd.wssvr","conf":{"wsurl":"/ws"}})";
  const std::vector<std::string> items = {
      R"({"id":"wex","type":"net.wsclt.ex","conf":{"url":")" + ws_url + R"("}})",
      R"({"id":"wcmd","type":"core.http.cmd.wsclt","conf":{"url":")" + ws_url + R"(","topic":"c"}})",
      R"({"id":"poster","type":"net.http.cache.clt","conf":{"url":"http://pu:PostUserPw)" + at_closed + "/p" + query +
          R"(","idle_sleep_interval_secs":1}})",
      R"({"id":"src","type":"net.tcpsvr","conf":{"status-o":{"id":"poster","topic":"st","interval":1}}})",
      R"({"id":"notify","type":"net.http.clt.notify","conf":{"url":"http://nu:NoteUserPw)" + at_closed + "/n" + query +
          R"(&Authorization=Bearer%20BearTok2"}})",
      R"({"id":"ship","type":"core.sflogger.netlogger","conf":{"url":")" + shipped.Url(shipped.a, "lu:ShipPw9", "/log") +
          R"(","loglvl":"DEBUG"}})",
  };
  std::map<std::string, std::string> files = {{"log.xml", kConsoleAndFile}, {"plugs/ws.json", files_ws}};
  for (size_t i = 0; i < items.size(); ++i) files["plugs/p" + std::to_string(i) + ".json"] = items[i];
  e2e::HostProcess host({.files = files, .args = {"-cmd-addr=127.0.0.1:" + std::to_string(port)}});
  ASSERT_TRUE(host.Start().Ok());
  ASSERT_TRUE(e2e::WaitListening(port, true)) << host.Output();

  // Frames the server cannot read, logged as their first 127 bytes: secrets by name in a header
  // map and behind a \u escape, a password whose value the cut ends inside, and a secret in the
  // window of the reader's error.
  testsupport::PyWsPeer peer(testsupport::kWsClientScript, {"ws://127.0.0.1:" + std::to_string(port) + "/ws", base});
  ASSERT_TRUE(peer.Expect("open")) << host.Output();
  const std::string pad(98, 'a');  // puts the password's value at offset 120
  const std::vector<std::string> frames = {
      R"({"headers":{"Authorization":"Bearer BearTok1","Set-Cookie":["sid=SetCk1"]},"pass\u0077ord":"UniRawPw7","x":1 y})",
      R"({"pad":")" + pad + R"(","password":"CutAcross9Secret","n":1 y})",
      R"({"a":1 x,"token":"WinTok5"})",
  };
  for (const std::string& frame : frames) peer.Command("send", frame);
  ASSERT_TRUE(host.WaitForCount("非法的数据", 3)) << host.Output();

  // Every client has failed to dial and said so.
  ASSERT_TRUE(host.WaitForOutput("ws://wsu:****@127.0.0.1:" + std::to_string(closed))) << host.Output();
  ASSERT_TRUE(host.WaitForOutput("提交数据出现了异常")) << host.Output();
  ASSERT_TRUE(host.WaitForOutput("请求异常")) << host.Output();
  // The network logger ships those lines, with its own credentials sent as Basic authorization.
  std::string lines;
  while (lines.find("非法的数据") == std::string::npos || lines.find("请求异常") == std::string::npos) {
    const auto req = shipped.peer.Expect("req");
    ASSERT_TRUE(req) << lines;
    EXPECT_EQ(req->AsString("auth"), "Basic bHU6U2hpcFB3OQ==");  // lu:ShipPw9
    lines += req->AsString("body");
  }

  std::string pages;
  for (const char* page : {"/plug/wex/status", "/plug/wcmd/status", "/plug/poster/status", "/plug/notify/status",
                           "/plug/status?id=notify", "/plug/status?id=wex", "/plug/changed", "/plug/notify/Status"}) {
    const auto reply = Request(base + page);
    EXPECT_EQ(reply.status, "200") << page << reply.body;
    pages += std::string(page) + "\n" + reply.body + "\n";
  }
  EXPECT_NE(pages.find("nu:****@127.0.0.1"), std::string::npos) << pages;
  ASSERT_TRUE(host.Kill(SIGTERM).has_value());

  const std::string secrets[] = {"WsUserPw1", "PwEnc1",  "Auth1",   "Upper1",  "Dbl1",  "Auth2",   "PostUserPw", "NoteUserPw",
                                 "BearTok2",  "BearTok1", "SetCk1", "UniRawPw7", "CutAc", "WinTok5", "ShipPw9"};
  const std::pair<std::string, std::string> outputs[] = {
      {"console", host.Stdout()}, {"files", LogFiles(host)}, {"shipped", lines}, {"pages", pages}};
  for (const auto& [where, text] : outputs) {
    SCOPED_TRACE(where);
    for (const std::string& secret : secrets) EXPECT_EQ(text.find(secret), std::string::npos) << secret << "\n" << text;
  }
  EXPECT_NE(host.Stdout().find(R"("pass\u0077ord":"****")"), std::string::npos) << host.Stdout();
  EXPECT_NE(host.Stdout().find("?pass%77ord=****&auth=****&PASSWORD=****&pass%2577ord=****&%41uth=****&n=1"),
            std::string::npos)
      << host.Stdout();
}

// The notifier's URL has user:password; the endpoint hears them as Basic authorization, and a
// redirect to another port or to another name of the same endpoint does not carry them.
TEST(SecretMasking, UrlCredentialsReachTheirEndpointAndNoOtherHost) {
  Recorder endpoint;
  ASSERT_GT(endpoint.a, 0);
  const uint16_t port = e2e::FreeLoopbackPort();
  const std::string userinfo = "nu:N%40tePw5";  // the password is N@tePw5
  const std::string basic = "Basic bnU6TkB0ZVB3NQ==";
  std::map<std::string, std::string> files = {{"log.xml", kConsoleAndFile}};
  const char* paths[] = {"/direct", "/same", "/to-b", "/to-name"};
  for (const char* path : paths) {
    files[std::string("plugs/n") + (path + 1) + ".json"] = std::string(R"({"id":"n)") + (path + 1) +
                                                         R"(","type":"net.http.clt.notify","conf":{"url":")" +
                                                         endpoint.Url(endpoint.a, userinfo, path) + R"("}})";
  }
  e2e::HostProcess host({.files = files, .args = {"-cmd-addr=127.0.0.1:" + std::to_string(port)}});
  ASSERT_TRUE(host.Start().Ok());

  std::map<std::string, std::string> auth_of;  // path -> Authorization heard
  const char* landed[] = {"/direct", "/same", "/landed-same", "/to-b", "/landed", "/to-name", "/named"};
  while (auth_of.size() < std::size(landed)) {
    const auto req = endpoint.peer.Expect("req");
    ASSERT_TRUE(req) << host.Output();
    auth_of.emplace(req->AsString("path"), req->AsString("auth"));
  }
  EXPECT_EQ(auth_of["/direct"], basic);
  EXPECT_EQ(auth_of["/same"], basic);
  EXPECT_EQ(auth_of["/landed-same"], basic) << "the same scheme, host and port";
  EXPECT_EQ(auth_of["/to-b"], basic);
  EXPECT_EQ(auth_of["/landed"], "") << "another port";
  EXPECT_EQ(auth_of["/to-name"], basic);
  EXPECT_EQ(auth_of["/named"], "") << "another name of the same endpoint";

  const auto status = Request("http://127.0.0.1:" + std::to_string(port) + "/plug/nto-b/status");
  EXPECT_EQ(status.status, "200");
  ASSERT_TRUE(host.Kill(SIGTERM).has_value());
  for (const std::string& text : {host.Stdout(), LogFiles(host), status.body}) {
    EXPECT_EQ(text.find("N%40tePw5"), std::string::npos) << text;
    EXPECT_EQ(text.find("N@tePw5"), std::string::npos) << text;
  }
}

}  // namespace
