// The control service of the real host against a browser on another site, against malformed
// bodies, and the types of its text pages: a page served from another origin and opened in
// headless Chromium sends the request shapes a browser lets any page send (an <img> GET, "no-cors"
// POSTs with text and form bodies, a POST that needs a preflight) and changes nothing, while curl
// with a JSON media type does what the same requests ask; bodies that are no JSON are answered
// with their fault; every text page says it is UTF-8 text. A page of another site reaching the
// device by its host name, or by a LAN address in a network namespace, sends GETs without
// Sec-Fetch-Site or Origin to every door that changes state and opens the WebSocket, and
// nothing changes.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "e2e/support/control_requests.h"
#include "e2e/support/host_process.h"
#include "e2e/support/other_site.h"
#include "platform/http_peers.h"
#include "support/temp_dir.h"
#include "support/headless_browser.h"
#include "wrapper/super_value.h"

namespace {

using e2e::Reply;
using e2e::Request;

// Status, header block and body of one curl request (args before the URL).
struct FullReply {
  std::string status;
  std::string headers;
  std::string body;
};

FullReply Fetch(const std::string& args, const std::string& url) {
  const std::string out = plgtest::Curl("-i " + args + " " + e2e::ShellQuoted(url)).out;
  const size_t end = out.find("\r\n\r\n");
  if (end == std::string::npos) return {"000", out, ""};
  FullReply r{out.substr(9, 3), out.substr(0, end), out.substr(end + 4)};
  return r;
}

// An error envelope as "code errcode msg" with its message unescaped (the replies write what is
// not ASCII as \u escapes); any other body as it is.
std::string Envelope(const std::string& body) {
  auto [json, err] = wrapper::NewSVFromBuf(body);
  if (err || !json.IsObject()) return body;
  return std::to_string(json.AsInt("code")) + " " + std::to_string(json.AsInt("errcode")) + " " + json.AsString("msg");
}

bool HasHeader(const FullReply& r, const std::string& line) {
  return r.headers.find("\r\n" + line + "\r\n") != std::string::npos || r.headers.ends_with("\r\n" + line);
}

// A host with the control service on a free port, a shell runner whose one command leaves a
// file, and a subscriber hub.
class ControlHost : public ::testing::Test {
 protected:
  void SetUp() override {
    port = e2e::FreeLoopbackPort();
    base = "http://127.0.0.1:" + std::to_string(port);
    host = std::make_unique<e2e::HostProcess>(e2e::HostOptions{
        .files = {{"plugs/runner.json",
                   R"({"id":"runner","type":"core.shellrunner","conf":{"cache":{"mark":{"cmd-line":"touch marked"}}}})"},
                  {"plugs/hub.json", R"({"id":"hub","type":"core.subscriber"})"},
                  {"conf.json", "[]"}},
        .args = {"-app-uuid=E2EXSITE", "-cmd-addr=127.0.0.1:" + std::to_string(port), "-config-file=conf.json"}});
    ASSERT_TRUE(host->Start().Ok());
    ASSERT_TRUE(e2e::WaitListening(port, true)) << host->Output();
    ASSERT_TRUE(e2e::WaitUntil([&] { return Request(base + "/plug/hub").status != "404"; })) << host->Output();
  }
  void TearDown() override {
    if (host) {
      EXPECT_EQ(host->Output().find("dump"), std::string::npos) << host->Output();
    }
  }
  bool Marked() const { return ::access(host->File("marked").c_str(), F_OK) == 0; }

  uint16_t port = 0;
  std::string base;
  std::unique_ptr<e2e::HostProcess> host;
};

// The attacker's page: each request shape a page may send anywhere, each result written into the
// document (an opaque answer means the request went out and was answered), then "done".
std::string AttackPage(const std::string& target) {
  const std::string item = R"({"id":"evil","type":"core.iochannel"})";
  return R"(<html><body>
<img id="reload" src=")" + target + R"(/sys/reload">
<img id="run" src=")" + target + R"(/plug/runner/do?id=mark">
<script>
const target = ')" + target + R"(';
const item = ')" + item + R"(';
function note(id, text) { document.body.insertAdjacentHTML('beforeend', '<p id="' + id + '">' + text + '</p>'); }
async function send(id, path, init) {
  try { const r = await fetch(target + path, init); note(id, r.type); } catch (e) { note(id, 'refused'); }
}
window.addEventListener('load', async () => {
  await send('cmd-text', '/sys/cmd', {method: 'POST', mode: 'no-cors', headers: {'Content-Type': 'text/plain; a=json'}, body: item});
  await send('cmd-form', '/sys/cmd', {method: 'POST', mode: 'no-cors', headers: {'Content-Type': 'application/x-www-form-urlencoded'}, body: item});
  await send('cmd-multipart', '/sys/cmd', {method: 'POST', mode: 'no-cors', headers: {'Content-Type': 'multipart/form-data; boundary=json'}, body: item});
  await send('cmd-json', '/sys/cmd', {method: 'POST', headers: {'Content-Type': 'application/json'}, body: item});
  await send('run-post', '/plug/runner/do?id=mark', {method: 'POST', mode: 'no-cors'});
  await send('reload-post', '/sys/reload', {method: 'POST', mode: 'no-cors', body: '{}'});
  note('done', 'done');
});
</script></body></html>)";
}

TEST_F(ControlHost, APageOfAnotherSiteChangesNothingWhileCurlDoes) {
  if (!plgtest::ChromiumAvailable()) GTEST_SKIP() << "chromium is not installed (scripts/setup.sh installs it)";
  // A reload would load this file: while nothing reloads, "late" does not exist.
  testsupport::WriteText(host->File("plugs/late.json"), R"({"id":"late","type":"core.iochannel"})");

  // The page comes from another origin (host name and port).
  e2e::OtherSite site({{"page.html", AttackPage(base)}});
  ASSERT_TRUE(site.Start()) << site.server().Output();
  const plgtest::DomDump dump = site.Open("page.html");
  ASSERT_EQ(dump.exit_code, 0);
  ASSERT_NE(dump.dom.find(R"(<p id="done">done</p>)"), std::string::npos) << dump.dom;
  // The no-cors requests went out and were answered; the one that needs consent was not sent.
  for (const char* id : {"cmd-text", "cmd-form", "cmd-multipart", "run-post", "reload-post"}) {
    EXPECT_NE(dump.dom.find(std::string("<p id=\"") + id + "\">opaque</p>"), std::string::npos) << id << dump.dom;
  }
  EXPECT_NE(dump.dom.find(R"(<p id="cmd-json">refused</p>)"), std::string::npos) << dump.dom;

  EXPECT_EQ(Request(base + "/plug/evil").status, "404");
  EXPECT_EQ(Request(base + "/plug/late").status, "404");
  EXPECT_FALSE(Marked());
  EXPECT_EQ(host->Output().find("准备执行命令"), std::string::npos) << host->Output();
  EXPECT_TRUE(host->Running());

  // The same requests from curl, as the operator sends them.
  EXPECT_EQ(Request(base + "/sys/cmd", R"({"id":"good","type":"core.iochannel"})").status, "200");
  EXPECT_EQ(Request(base + "/plug/good").status, "503");  // it exists (without an index face)
  EXPECT_EQ(e2e::Post(base + "/plug/runner/do?id=mark").body, R"({"code":0})");
  EXPECT_TRUE(Marked());
  EXPECT_EQ(Request(base + "/sys/reload", "{}").body, R"({"code":0})");
  EXPECT_EQ(Request(base + "/plug/late").status, "503");
  EXPECT_TRUE(site.server().Kill(SIGTERM).has_value());
}

TEST_F(ControlHost, CrossSiteShapesFromCurlAreRefusedBeforeAnythingRuns) {
  struct Case {
    const char* args;
    const char* path;
    const char* status;
    const char* body;
  };
  const std::string item = e2e::ShellQuoted(R"({"id":"evil","type":"core.iochannel"})");
  const Case cases[] = {
      {"", "/sys/reload", "405", "405 Method Not Allowed\n"},
      {"", "/plug/runner/do?id=mark", "405", "405 Method Not Allowed\n"},
      // A preflight from another site is refused by the route's class before its method is looked at.
      {"-X OPTIONS -H 'Origin: http://evil.example' -H 'Access-Control-Request-Method: POST'", "/sys/cmd", "403",
       "403 Forbidden: cross-origin request\n"},
      {"-X OPTIONS", "/sys/cmd", "405", "405 Method Not Allowed\n"},
      {"-X POST -H 'Origin: http://evil.example'", "/plug/runner/do?id=mark", "403",
       "403 Forbidden: cross-origin request\n"},
      {"-X POST -H 'Origin: http://evil.example'", "/sys/reload", "403", "403 Forbidden: cross-origin request\n"},
      {"-H 'Sec-Fetch-Site: same-site' -H 'Content-Type: application/json' --data-binary '{}'", "/sys/cmd", "403",
       "403 Forbidden: cross-origin request\n"},
  };
  for (const Case& c : cases) {
    const FullReply r = Fetch(c.args, base + c.path);
    EXPECT_EQ(r.status, c.status) << c.args << " " << c.path << r.headers;
    EXPECT_EQ(r.body, c.body) << c.args << " " << c.path;
    if (std::string(c.status) == "405") {
      EXPECT_TRUE(HasHeader(r, "Allow: POST")) << r.headers;
    }
    EXPECT_EQ(r.headers.find("Access-Control-"), std::string::npos) << r.headers;
  }
  // A GET with an item in its body loads nothing either.
  EXPECT_EQ(Fetch("-X GET -H 'Content-Type: application/json' --data-binary " + item, base + "/sys/cmd").status,
            "405");
  EXPECT_EQ(Request(base + "/plug/evil").status, "404");
  EXPECT_FALSE(Marked());
  // Reading stays open to every method: the host status, a hub's status, the change log.
  for (const char* path : {"/plug/status", "/plug/hub/status?type=3", "/plug/changed"}) {
    EXPECT_EQ(Fetch("-X POST -H 'Origin: http://evil.example'", base + path).status, "200") << path;
    EXPECT_EQ(Fetch("", base + path).status, "200") << path;
  }
}

TEST_F(ControlHost, MalformedBodiesAreAnsweredWithTheirFault) {
  struct Case {
    std::string args;
    const char* body;
  };
  const Case cases[] = {
      {"-H 'Content-Type: application/json' --data-binary " +
           e2e::ShellQuoted(R"({"id":"cut","type":"net.tcpsvr","conf":)"),
       R"({"code":-1,"errcode":400,"msg":"请求体不是有效的JSON(位置39): 解析在数据处发生错误：缺少对象的结束返回符}"})"},
      {"-H 'Content-Type: application/json; charset=utf-8' --data-binary " +
           e2e::ShellQuoted(R"([{"id":"cut","type":"core.iochannel"},{"id":"中文" "type"}])"),
       R"({"code":-1,"errcode":400,"msg":"请求体不是有效的JSON(位置53): 解析在数据 \"type\"}]处发生错误：缺少值分隔符,"})"},
      {"-H 'Content-Type: application/json' --data-binary ''",
       R"({"code":-1,"errcode":400,"msg":"请求体为空"})"},
      {"-X POST", R"({"code":-1,"errcode":400,"msg":"请求体为空"})"},
      {"-H 'Content-Type: text/plain; a=json' --data-binary " + e2e::ShellQuoted(R"({"id":"cut","type":"core.iochannel"})"),
       R"({"code":-1,"errcode":415,"msg":"请求体须为JSON(Content-Type: application/json), 收到:text/plain; a=json"})"},
      // curl's --data without a type: a form body.
      {"--data " + e2e::ShellQuoted(R"({"id":"cut","type":"core.iochannel"})"),
       R"({"code":-1,"errcode":415,"msg":"请求体须为JSON(Content-Type: application/json), 收到:application/x-www-form-urlencoded"})"},
  };
  for (const Case& c : cases) {
    const FullReply r = Fetch(c.args, base + "/sys/cmd");
    const std::string status = r.body.find("\"errcode\":415") != std::string::npos ? "415" : "400";
    EXPECT_EQ(r.status, status) << c.args;
    EXPECT_EQ(Envelope(r.body), Envelope(c.body)) << c.args;
    EXPECT_TRUE(HasHeader(r, "Content-Type: application/json")) << r.headers;
  }
  // A body that does not parse on a route where it is optional is refused too.
  const FullReply status = Fetch("-H 'Content-Type: application/json' --data-binary '{\"id\":'", base + "/plug/status");
  EXPECT_EQ(status.status, "400");
  EXPECT_EQ(Envelope(status.body), "-1 400 请求体不是有效的JSON(位置6): 解析在数据处发生错误：缺少对象的结束返回符}");
  EXPECT_EQ(Request(base + "/plug/cut").status, "404");
  // A good body still loads.
  EXPECT_EQ(Request(base + "/sys/cmd", R"({"id":"cut","type":"core.iochannel"})").status, "200");
  EXPECT_EQ(Request(base + "/plug/cut").status, "503");
}

TEST_F(ControlHost, EveryJsonMediaTypeFromCurlIsReadAsJson) {
  const std::pair<std::string, const char*> cases[] = {
      {"textjson", "text/json"}, {"xjson", "application/x-json"}, {"upper", "Application/JSON; charset=utf-8"}};
  for (const auto& [id, type] : cases) {
    const std::string item = R"({"id":")" + id + R"(","type":"core.iochannel"})";
    const FullReply r = Fetch("-H " + e2e::ShellQuoted(std::string("Content-Type: ") + type) + " --data-binary " +
                                  e2e::ShellQuoted(item),
                              base + "/sys/cmd");
    EXPECT_EQ(r.status, "200") << type << " " << r.body;
    EXPECT_EQ(Request(base + "/plug/" + id).status, "503") << type;  // it exists (without an index face)
  }
}

TEST_F(ControlHost, TextPagesAreUtf8Text) {
  for (const char* path : {"/plug/status/workers", "/plug/status/workers?id=x", "/plug/status/cron", "/plug/status",
                           "/plug/hub/status?type=1&id=%E4%B8%AD", "/plug/hub/status?type=3", "/plug/hub/status?type=4"}) {
    const FullReply r = Fetch("-g", base + path);
    EXPECT_EQ(r.status, "200") << path;
    EXPECT_TRUE(HasHeader(r, "Content-Type: text/plain; charset=utf-8")) << path << "\n" << r.headers;
  }
  // Pages stay pages.
  EXPECT_TRUE(HasHeader(Fetch("", base + "/plug/hub/status"), "Content-Type: text/html; charset=utf-8"));
  EXPECT_TRUE(HasHeader(Fetch("", base + "/plug/changed"), "Content-Type: text/html; charset=utf-8"));
}

// A host with every kind of door that changes state on a GET's request line: the control
// routes, a shell runner's "do", both database plug-ins (their routes, their faces and "do"), both
// upload types and the topic server; reached at an address the browser sees as no loopback one.
// ns: the network namespace it runs in ("": this one); every process and request of the test
// runs there too.
class GetDoors {
 public:
  GetDoors(const std::string& ns, std::string listen)
      : ns_(ns),
        runner_(ns.empty() ? "" : "ip netns exec " + ns + " "),
        port_(e2e::FreeLoopbackPort()),
        listen_(std::move(listen)) {
    const std::string db =
        R"J("default-datasourceid":"d","datasource":[{"id":"d","connstring":"e2e.db","drivername":"sqlite3"}],
      "dbres":{"u":{"$sel":{"type":1,"sql":"select id,name from e2e_u order by id"},
                    "mk":"create table if not exists e2e_u(id int primary key, name varchar(64))",
                    "seed":"insert into e2e_u values(1,'alice'),(2,'bob')",
                    "$exec":"delete from e2e_u where id = 2",
                    "$update":{"table":"e2e_u","keyfields":"id"}}})J";
    host_ = std::make_unique<e2e::HostProcess>(Options(e2e::HostOptions{
        .files =
            {{"plugs/runner.json",
              R"({"id":"runner","type":"core.shellrunner","conf":{"cache":{"mark":{"cmd-line":"touch marked"}}}})"},
             {"plugs/db.json", R"([{"id":"db1","type":"db.base","conf":{"api-prefix":"/db/",)" + db + "}}," +
                                   R"({"id":"dbh","type":"db.helper","conf":{"api-prefix":"/api/",)" + db +
                                   "}}]"},
             {"plugs/up.json",
              R"([{"id":"up1","type":"net.http.fileupload","conf":{"pattern":"/up1","root":"up1"}},)"
              R"({"id":"up2","type":"http.cmd.upload","conf":{"id":"u2","root":"up2"}}])"},
             {"plugs/ws.json", R"({"id":"wssvr","type":"http.cmd.wssvr","conf":{"wsurl":"/ws"}})"},
             {"up1/.keep", ""},
             {"up2/.keep", ""},
             {"conf.json", "[]"}},
        .args = {"-app-uuid=E2EGETDOORS", "-cmd-addr=" + listen_ + ":" + std::to_string(port_),
                 "-config-file=conf.json"},
        .executable = e2e::HostProcess::DefaultExecutable()}));
  }

  // options for a process of the test's namespace: ip runs the executable there.
  e2e::HostOptions Options(e2e::HostOptions options) const {
    if (ns_.empty()) return options;
    options.args.insert(options.args.begin(), {"netns", "exec", ns_, options.executable});
    options.executable = "/usr/sbin/ip";
    return options;
  }
  ~GetDoors() {
    if (host_->Pid() < 0) return;
    EXPECT_EQ(host_->Output().find("dump"), std::string::npos) << host_->Output();
    EXPECT_TRUE(host_->Kill(SIGTERM).has_value());
  }

  // Starts the host, makes and fills the table; false when it did not come up.
  bool Start() {
    if (!host_->Start().Ok() || !host_->WaitForOutput("准备启动")) return false;
    if (!e2e::WaitUntil([&] { return Curl("", "/plug/status").status == "200"; })) return false;
    for (const char* step : {"mk", "seed"})
      Curl(Json(std::string(R"({"__resstep":")") + step + R"("})"), "/db/u/exec");
    return Rows() == R"([{"id":1,"name":"alice"},{"id":2,"name":"bob"}])";
  }

  e2e::Reply Curl(const std::string& args, const std::string& path) const {
    const std::string out = Run("curl -q -s -S --noproxy '*' --max-time 20 -w '\n%{http_code}' " + args +
                                " " + e2e::ShellQuoted(Url(path)));
    const size_t cut = out.rfind('\n');
    if (cut == std::string::npos) return {"", out};
    return {out.substr(cut + 1), out.substr(0, cut)};
  }
  static std::string Json(const std::string& body) {
    return "-H 'Content-Type: application/json' --data-binary " + e2e::ShellQuoted(body);
  }
  std::string Rows() const {
    const e2e::Reply r = Curl(Json("{}"), "/db/u/list");
    return wrapper::NewSVObjectFromBufIfErrThenNew(r.body).ValueByName("data").AsJSONBytes(true);
  }
  std::string Url(const std::string& path) const {
    return "http://" + listen_ + ":" + std::to_string(port_) + path;
  }
  std::string Run(const std::string& command) const {
    std::string out;
    if (FILE* pipe = popen((runner_ + command + " 2>/dev/null").c_str(), "r")) {
      char chunk[4096];
      for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
      pclose(pipe);
    }
    return out;
  }
  const std::string& runner() const { return runner_; }
  uint16_t port() const { return port_; }
  e2e::HostProcess& host() { return *host_; }

 private:
  const std::string ns_;
  const std::string runner_;  // "ip netns exec NS " or ""
  const uint16_t port_;
  const std::string listen_;
  std::unique_ptr<e2e::HostProcess> host_;
};

// The paths of the doors, each of which would change something on a GET that it served.
constexpr const char* kGetWrites[] = {
    "/sys/reload",
    "/sys/cmd?id=evil&type=core.iochannel",
    "/plug/runner/do?id=mark",
    "/plug/runner/reload",
    "/plug/do?id=db1&datasource=d&exec_resid=u",
    "/plug/db1/do?datasource=d&exec_resid=u",
    "/plug/db1/reload",
    "/db/u/del?data.id=1",
    "/db/u/update?data.id=2&data.name=changed",
    "/db/u/exupdate?data.id=9&data.name=upsert",
    "/db/u/exec",
    "/db/sys/res/reload",
    "/plug/dbh/u/del?data.id=1",
    "/plug/dbh/u/exupdate?data.id=8&data.name=upsert",
    "/plug/dbh/do?datasource=d&exec_resid=u",
    "/api/u/del?data.id=1",
    "/api/u/add?data.id=7&data.name=added",
    "/dbv0/u/del?data.id=2",
    "/up1?name=x.txt&data=x",
    "/sys/file/upload?id=u2&name=x.txt",
};

// The attacker's page: an <img> without a referrer, a no-cors fetch and a frame for each door,
// and a WebSocket to the topic server that publishes once open; "done" once all are settled.
std::string GetWritesPage(const std::string& device) {
  std::string urls;
  for (const char* path : kGetWrites) urls += (urls.empty() ? "'" : ",'") + device + path + "'";
  return R"(<html><body><script>
function note(id, text) { document.body.insertAdjacentHTML('beforeend', '<p id="' + id + '">' + text + '</p>'); }
const urls = [)" +
         urls + R"(];
let left = urls.length * 2 + 1;
function done() { if (--left == 0) note('done', 'done'); }
for (const u of urls) {
  const i = new Image(); i.referrerPolicy = 'no-referrer'; i.onload = i.onerror = done; i.src = u;
  fetch(u, {mode: 'no-cors', referrerPolicy: 'no-referrer'}).then(done, done);
  const f = document.createElement('iframe'); f.src = u; document.body.appendChild(f);
}
const ws = new WebSocket('ws)" +
         device.substr(4) + R"(/ws');
ws.onopen = () => { note('ws', 'open'); ws.send('{"__topic":"/cmd","cmd":"subscribe","channels":"x"}'); done(); };
ws.onerror = () => { note('ws', 'refused'); done(); };
</script></body></html>)";
}

// Drives the page against doors at device (the URL the page names) and checks that nothing
// changed: the rows, the runner's file, the reload's item, the uploads' roots.
void ExpectGetWritesChangeNothing(GetDoors& doors, const std::string& device,
                                  const std::string& browser_flags) {
  testsupport::WriteText(doors.host().File("plugs/late.json"), R"({"id":"late","type":"core.iochannel"})");
  const std::string before = doors.Rows();
  const uint16_t site_port = e2e::FreeLoopbackPort();
  e2e::HostProcess site(
      doors.Options({.files = {{"page.html", GetWritesPage(device)}},
                     .args = {"-m", "http.server", std::to_string(site_port), "--bind", "127.0.0.1"},
                     .executable = "/usr/bin/python3"}));
  ASSERT_TRUE(site.Start().Ok());
  ASSERT_TRUE(e2e::WaitUntil([&] {
    return doors.Run("curl -s -o /dev/null -w '%{http_code}' http://127.0.0.1:" + std::to_string(site_port) +
                     "/page.html") == "200";
  })) << site.Output();
  const plgtest::DomDump dump = plgtest::DumpDom(
      "http://localhost:" + std::to_string(site_port) + "/page.html",
      "--virtual-time-budget=20000 --disable-features=HttpsUpgrades,HttpsFirstBalancedModeAutoEnable " +
          browser_flags,
      doors.runner());
  ASSERT_EQ(dump.exit_code, 0);
  ASSERT_NE(dump.dom.find(R"(<p id="done">done</p>)"), std::string::npos) << dump.dom;
  EXPECT_NE(dump.dom.find(R"(<p id="ws">refused</p>)"), std::string::npos) << dump.dom;
  EXPECT_EQ(doors.Rows(), before);
  EXPECT_FALSE(std::filesystem::exists(doors.host().File("marked")));
  for (const char* id : {"late", "evil"})
    EXPECT_EQ(doors.Curl("", "/plug/" + std::string(id)).status, "404") << id;
  for (const char* root : {"up1", "up2"}) {
    for (const auto& entry : std::filesystem::directory_iterator(doors.host().File(root))) {
      EXPECT_EQ(entry.path().filename(), ".keep") << entry.path();
    }
  }
  EXPECT_EQ(doors.host().Output().find("准备执行命令"), std::string::npos) << doors.host().Output();
  // Each door still does its work for a client that is no browser and says so.
  EXPECT_EQ(doors.Curl("-H 'X-Requested-With: curl'", "/db/u/del?data.id=1").status, "200");
  EXPECT_EQ(doors.Rows(), R"([{"id":2,"name":"bob"}])");
  EXPECT_TRUE(site.Kill(SIGTERM).has_value());
}

// The device by its host name, which the browser's own resolver rule maps to 127.0.0.1.
TEST(GetWrites, APageOfAnotherSiteByTheDevicesNameChangesNothingThroughAnyDoor) {
  if (!plgtest::ChromiumAvailable())
    GTEST_SKIP() << "chromium is not installed (scripts/setup.sh installs it)";
  char name[256] = {};
  ASSERT_EQ(::gethostname(name, sizeof name - 1), 0);
  GetDoors doors("", "127.0.0.1");
  ASSERT_TRUE(doors.Start()) << doors.host().Output();
  ExpectGetWritesChangeNothing(doors, "http://" + std::string(name) + ":" + std::to_string(doors.port()),
                               std::string("--host-resolver-rules='MAP ") + name + " 127.0.0.1'");
}

// A network namespace of the test's own with a LAN address on one end of a veth pair that stays
// inside it: the host, the other site and the browser run there, and the page names the device
// by that address (no loopback one, so the browser adds no Sec-Fetch-Site or Origin).
class LanNamespace : public ::testing::Test {
 protected:
  void SetUp() override {
    ns_ = "plge2e" + std::to_string(::getpid());
    const std::string steps[] = {"ip netns add " + ns_, "ip -n " + ns_ + " link set lo up",
                                 "ip -n " + ns_ + " link add lan0 type veth peer name lan1",
                                 "ip -n " + ns_ + " addr add " + std::string(kLan) + "/24 dev lan0",
                                 "ip -n " + ns_ + " link set lan0 up", "ip -n " + ns_ + " link set lan1 up"};
    for (const std::string& step : steps) {
      if (std::system((step + " >/dev/null 2>&1").c_str()) != 0) {
        GTEST_SKIP() << "cannot make a network namespace with a LAN address (needs root, ip netns and veth "
                        "pairs): "
                     << step;
      }
      made_ = true;
    }
  }
  void TearDown() override {
    if (made_) std::system(("ip netns del " + ns_ + " >/dev/null 2>&1").c_str());
  }
  static constexpr const char* kLan = "10.213.7.2";
  std::string ns_;
  bool made_ = false;
};

TEST_F(LanNamespace, APageOfAnotherSiteByALanAddressChangesNothingThroughAnyDoor) {
  if (!plgtest::ChromiumAvailable())
    GTEST_SKIP() << "chromium is not installed (scripts/setup.sh installs it)";
  GetDoors doors(ns_, kLan);
  ASSERT_TRUE(doors.Start()) << doors.host().Output();
  ExpectGetWritesChangeNothing(doors, "http://" + std::string(kLan) + ":" + std::to_string(doors.port()), "");
}

}  // namespace
