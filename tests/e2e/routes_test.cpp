// The routes of the real host as a page of another site, a plug-in configuration and curl use
// them: pages opened in headless Chromium post forms and "no-cors" fetches to the upload
// routes and to a plug-in's action and changes no file, while curl (no browser marks) uploads;
// plug-ins configured onto the control routes' paths or onto paths other plug-ins hold are
// refused with an error in the change log and leave every route working after their release;
// file replies grant no cross-origin reads, and a file server without a directory serves
// nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "e2e/support/control_requests.h"
#include "e2e/support/host_process.h"
#include "e2e/support/other_site.h"
#include "platform/http_peers.h"
#include "support/temp_dir.h"
#include "wrapper/super_value.h"

namespace {

using e2e::Curled;
using e2e::Reply;
using e2e::Request;
using e2e::ShellQuoted;

constexpr char kOriginal[] = "original";

// A host with the control service, two file servers with a directory and two without one, both
// upload types over files that hold kOriginal, a topic server, a shell runner, and the files
// given (further plug-ins, loaded after these).
class RoutesHost : public ::testing::Test {
 protected:
  void Start(const std::map<std::string, std::string>& more = {}) {
    port = e2e::FreeLoopbackPort();
    base = "http://127.0.0.1:" + std::to_string(port);
    std::map<std::string, std::string> files = {
        {"plugs/a-files.json",
         R"([{"id":"files","type":"net.http.filesvr","conf":{"pattern":"/files/","path":"pub"}},)"
         R"({"id":"nopath","type":"net.http.filesvr","conf":{"pattern":"/nopath/"}},)"
         R"({"id":"oldfiles","type":"http.cmd.filesvr","conf":{"map":[{"url":"/old/","path":"pub"},{"url":"/oldnopath/"}]}}])"},
        {"plugs/a-up.json",
         R"([{"id":"up","type":"net.http.fileupload","conf":{"pattern":"/up","root":"upload/"}},)"
         R"({"id":"fwup","type":"http.cmd.upload","conf":{"id":"fw","root":"firmware/"}}])"},
        {"plugs/a-ws.json", R"({"id":"ws","type":"http.cmd.wssvr","conf":{"wsurl":"/ws"}})"},
        {"plugs/a-runner.json",
         R"({"id":"runner","type":"core.shellrunner","conf":{"cache":{"mark":{"cmd-line":"touch marked"}}}})"},
        {"pub/a.txt", "alpha"},
        {"upload/settings.json", kOriginal},
        {"firmware/app.bin", kOriginal},
        {"conf.json", "[]"},
    };
    files.insert(more.begin(), more.end());
    host = std::make_unique<e2e::HostProcess>(e2e::HostOptions{
        .files = files,
        .args = {"-app-uuid=E2EROUTES", "-cmd-addr=127.0.0.1:" + std::to_string(port), "-config-file=conf.json"}});
    ASSERT_TRUE(host->Start().Ok());
    ASSERT_TRUE(e2e::WaitListening(port, true)) << host->Output();
    ASSERT_TRUE(e2e::WaitUntil([&] { return Request(base + "/plug/runner").status != "404"; })) << host->Output();
  }
  void TearDown() override {
    if (host) {
      EXPECT_EQ(host->Output().find("dump"), std::string::npos) << host->Output();
    }
  }
  std::string Read(const std::string& file) const { return testsupport::ReadText(host->File(file)); }
  bool Marked() const { return ::access(host->File("marked").c_str(), F_OK) == 0; }
  // Uploads content under name with curl, as the operator does; the reply.
  Reply Upload(const std::string& path, const std::string& name, const std::string& content,
               const std::string& marks = "") {
    const std::string local = host->File("to-send");
    testsupport::WriteText(local, content);
    return Curled(marks + " -F " + ShellQuoted("file=@" + local + ";filename=" + name), base + path);
  }

  uint16_t port = 0;
  std::string base;
  std::unique_ptr<e2e::HostProcess> host;
};

// The attacker's page: "no-cors" fetches that upload over the host's files and run its command,
// each result written into the document, then "done".
std::string FetchPage(const std::string& target) {
  return R"(<html><body><script>
const target = ')" + target + R"(';
function note(id, text) { document.body.insertAdjacentHTML('beforeend', '<p id="' + id + '">' + text + '</p>'); }
function form(name) { const f = new FormData(); f.append('file', new Blob(['evil']), name); return f; }
async function send(id, path, init) {
  try { const r = await fetch(target + path, init); note(id, r.type); } catch (e) { note(id, 'refused'); }
}
window.addEventListener('load', async () => {
  await send('up-fetch', '/up', {method: 'POST', mode: 'no-cors', body: form('settings.json')});
  await send('fw-fetch', '/sys/file/upload?id=fw', {method: 'POST', mode: 'no-cors', body: form('app.bin')});
  await send('up-get', '/up?filename=settings.json', {mode: 'no-cors'});
  await send('run', '/plug/runner/do?id=mark', {method: 'POST', mode: 'no-cors'});
  note('done', 'done');
});
</script></body></html>)";
}

// The attacker's other page: a form that uploads a file named name to action as soon as the page
// has loaded; the browser then shows the host's answer.
std::string FormPage(const std::string& action, const std::string& name) {
  return R"(<html><body>
<form id="f" method="POST" enctype="multipart/form-data" action=")" + action + R"("><input type="file" name="file"></form>
<script>
window.addEventListener('load', () => {
  const files = new DataTransfer();
  files.items.add(new File(['evil'], ')" + name + R"('));
  const f = document.getElementById('f');
  f.querySelector('input').files = files.files;
  f.submit();
});
</script></body></html>)";
}

TEST_F(RoutesHost, APageOfAnotherSiteUploadsNothingWhileCurlDoes) {
  if (!plgtest::ChromiumAvailable()) GTEST_SKIP() << "chromium is not installed (scripts/setup.sh installs it)";
  Start();
  e2e::OtherSite site({{"page.html", FetchPage(base)},
                       {"up.html", FormPage(base + "/up", "settings.json")},
                       {"fw.html", FormPage(base + "/sys/file/upload?id=fw", "app.bin")}});
  ASSERT_TRUE(site.Start()) << site.server().Output();
  const plgtest::DomDump dump = site.Open("page.html");
  ASSERT_EQ(dump.exit_code, 0);
  ASSERT_NE(dump.dom.find(R"(<p id="done">done</p>)"), std::string::npos) << dump.dom;
  // Every request went out and was answered.
  for (const char* id : {"up-fetch", "fw-fetch", "up-get", "run"}) {
    EXPECT_NE(dump.dom.find(std::string("<p id=\"") + id + "\">opaque</p>"), std::string::npos) << id << dump.dom;
  }
  // The forms go out as top-level navigations (marked "Sec-Fetch-Site: cross-site").
  for (const char* page : {"up.html", "fw.html"}) {
    ASSERT_EQ(site.Open(page).exit_code, 0) << page;
  }
  EXPECT_EQ(Read("upload/settings.json"), kOriginal);
  EXPECT_EQ(Read("firmware/app.bin"), kOriginal);
  EXPECT_FALSE(Marked());
  EXPECT_TRUE(host->Running());

  // The operator's curl sends no browser marks and uploads.
  EXPECT_EQ(Upload("/up", "settings.json", "new settings").status, "200");
  EXPECT_EQ(Read("upload/settings.json"), "new settings");
  EXPECT_EQ(Upload("/sys/file/upload?id=fw", "app.bin", "new firmware").status, "200");
  EXPECT_EQ(Read("firmware/app.bin"), "new firmware");
  EXPECT_TRUE(site.server().Kill(SIGTERM).has_value());
}

TEST_F(RoutesHost, BrowserMarksOfAnotherOriginAreRefusedOnEveryRouteThatIsNotReadOnly) {
  Start();
  const std::string host_origin = "http://127.0.0.1:" + std::to_string(port);
  // Marks a browser sends for a request from another origin, and variants of method and path.
  const char* cross_marks[] = {"-H 'Sec-Fetch-Site: cross-site'", "-H 'Sec-Fetch-Site: same-site'",
                               "-H 'Sec-Fetch-Site: SAME-ORIGIN'", "-H 'Origin: null'",
                               "-H 'Origin: http://evil.example'", "-H 'Origin: http://127.0.0.1:1'",
                               "-H 'Sec-Fetch-Site: cross-site' -H 'Origin: http://127.0.0.1'"};
  const char* uploads[] = {"/up", "/up?filename=settings.json", "/sys/file/upload?id=fw",
                           "/sys/file/upload?id=fw&filename=app.bin"};
  for (const char* marks : cross_marks) {
    for (const char* path : uploads) {
      const std::string name = std::string(path).starts_with("/up") ? "settings.json" : "app.bin";
      const Reply r = Upload(path, name, "evil", marks);
      EXPECT_EQ(r.status, "403") << marks << " " << path;
      EXPECT_EQ(r.body, "403 Forbidden: cross-origin request\n") << marks << " " << path;
    }
    for (const char* method : {"GET", "PUT", "OPTIONS", "DELETE"}) {
      EXPECT_EQ(Curled(std::string("-X ") + method + " " + marks, base + "/up").status, "403") << marks << method;
    }
    EXPECT_EQ(Curled(std::string("-X POST ") + marks, base + "/plug/runner/do?id=mark").status, "403") << marks;
    EXPECT_EQ(Curled(marks, base + "/ws").status, "403") << marks;
    // What only reads stays open to every page.
    for (const char* path : {"/plug/status", "/plug/changed", "/files/a.txt", "/files/", "/old/a.txt"}) {
      EXPECT_EQ(Curled(marks, base + path).status, "200") << marks << " " << path;
    }
  }
  EXPECT_EQ(Read("upload/settings.json"), kOriginal);
  EXPECT_EQ(Read("firmware/app.bin"), kOriginal);
  EXPECT_FALSE(Marked());
  // Paths that only look like the upload routes reach none of them.
  for (const char* path : {"/UP", "/up/", "/sys/file/upload/", "/SYS/file/upload?id=fw", "//sys/file/upload?id=fw",
                           "/sys%2Ffile%2Fupload?id=fw"}) {
    EXPECT_EQ(Upload(path, "app.bin", "evil", "-H 'Sec-Fetch-Site: cross-site'").status == "200", false) << path;
  }
  EXPECT_EQ(Read("firmware/app.bin"), kOriginal);
  // The host's own origin, and no marks at all, upload.
  EXPECT_EQ(Upload("/up", "settings.json", "same origin", "-H " + ShellQuoted("Origin: " + host_origin)).status, "200");
  EXPECT_EQ(Read("upload/settings.json"), "same origin");
  EXPECT_EQ(Upload("/sys/file/upload?id=fw", "app.bin", "operator", "-H 'Sec-Fetch-Site: same-origin'").status, "200");
  EXPECT_EQ(Read("firmware/app.bin"), "operator");
}

// The errors of the change log's rows by plug-in id (the newest load of each), read from the
// page's script string.
std::map<std::string, std::string> ChangeLogErrors(const std::string& page) {
  const std::string start = "var conf_rows = ";
  const size_t from = page.find(start);
  if (from == std::string::npos) return {};
  const size_t end = page.find(";\n", from);
  auto [literal, err] = wrapper::NewSVFromBuf("[" + page.substr(from + start.size(), end - from - start.size()) + "]");
  if (err) return {};
  auto [rows, rows_err] = wrapper::NewSVFromBuf(literal.AsStringByIndex(0));
  std::map<std::string, std::string> errors;
  rows.Range([&](std::string_view, const wrapper::SuperValue& row) {
    errors[row.AsString("id")] = row.AsString("err");
    return true;
  });
  return errors;
}

TEST_F(RoutesHost, PlugInsConfiguredOntoControlOrTakenPathsAreRefusedAndTheirReleaseMovesNothing) {
  // Loaded after the others, each onto a path it may not have.
  const std::map<std::string, std::string> hijacks = {
      {"w1", R"({"id":"w1","type":"http.cmd.wssvr","conf":{"wsurl":"/sys/cmd"}})"},
      {"w2", R"({"id":"w2","type":"http.def.wssvr","conf":{"wsurl":"/plug/"}})"},
      {"w3", R"({"id":"w3","type":"http.cmd.wssvr","conf":{"wsurl":"/ws"}})"},
      {"f1", R"({"id":"f1","type":"net.http.filesvr","conf":{"pattern":"/sys/reload","path":"pub"}})"},
      {"f2", R"({"id":"f2","type":"net.http.filesvr","conf":{"pattern":"/files/","path":"."}})"},
      {"f3", R"({"id":"f3","type":"http.cmd.filesvr","conf":{"map":[{"url":"/plug/status","path":"."}]}})"},
      {"u1", R"({"id":"u1","type":"net.http.fileupload","conf":{"pattern":"/sys/file/upload","root":"x/"}})"},
      {"u2", R"({"id":"u2","type":"net.http.fileupload","conf":{"pattern":"/up","root":"x/"}})"},
      {"u3", R"({"id":"u3","type":"net.http.fileupload","conf":{"pattern":"/plug/runner/do","root":"x/"}})"},
  };
  const std::map<std::string, std::string> want = {
      {"w1", "路由/sys/cmd属于控制服务, 不能注册"},   {"w2", "路由/plug/属于控制服务, 不能注册"},
      {"w3", "路由/ws已被占用"},                      {"f1", "路由/sys/reload属于控制服务, 不能注册"},
      {"f2", "路由/files/已被占用"},                  {"f3", "路由/plug/status属于控制服务, 不能注册"},
      {"u1", "路由/sys/file/upload属于控制服务, 不能注册"}, {"u2", "路由/up已被占用"},
      {"u3", "路由/plug/runner/do属于控制服务, 不能注册"},
  };
  std::map<std::string, std::string> files;
  for (const auto& [id, item] : hijacks) files["plugs/z-" + id + ".json"] = item;
  Start(files);
  // The configuration directory loads in an order of its own: until every item was loaded.
  std::map<std::string, std::string> errors;
  Reply changed;
  ASSERT_TRUE(e2e::WaitUntil([&] {
    changed = Request(base + "/plug/changed");
    errors = ChangeLogErrors(changed.body);
    for (const auto& [id, err] : want) {
      if (errors.count(id) == 0) return false;
    }
    return true;
  })) << changed.body;
  for (const auto& [id, err] : want) EXPECT_EQ(errors[id], err) << id << changed.body.substr(0, 200);
  for (const auto& [id, err] : want) EXPECT_NE(host->Output().find(err), std::string::npos) << id << host->Output();

  // Each is released again ("NONE"), through the configuration directory.
  for (const auto& [id, item] : hijacks) {
    testsupport::WriteText(host->File("plugs/z-" + id + ".json"), R"({"id":")" + id + R"(","type":"NONE"})");
  }
  ASSERT_EQ(Request(base + "/sys/reload", "{}").body, R"({"code":0})");
  ASSERT_TRUE(e2e::WaitUntil([&] { return Request(base + "/plug/w1").status == "404"; }));

  // Every route still answers as its owner does.
  EXPECT_EQ(Request(base + "/sys/cmd", R"({"id":"good","type":"core.iochannel"})").status, "200");
  EXPECT_EQ(Request(base + "/plug/good").status, "503");
  EXPECT_EQ(Request(base + "/sys/reload", "{}").body, R"({"code":0})");
  EXPECT_EQ(Request(base + "/plug/status").status, "200");
  EXPECT_EQ(Request(base + "/plug/changed").status, "200");
  EXPECT_EQ(Request(base + "/files/a.txt").body, "alpha");
  EXPECT_EQ(Upload("/up", "settings.json", "kept").status, "200");
  EXPECT_EQ(Upload("/sys/file/upload?id=fw", "app.bin", "kept").status, "200");
  EXPECT_NE(Request(base + "/ws").status, "404");
  EXPECT_NE(Request(base + "/ws").status, "000");
}

bool GrantsCrossOrigin(const std::string& headers) {
  std::string lower;
  for (const char c : headers) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("access-control-") != std::string::npos;
}

TEST_F(RoutesHost, FileRepliesGrantNoCrossOriginReadsAndAServerWithoutADirectoryServesNothing) {
  Start();
  for (const char* path : {"/files/a.txt", "/files/", "/files", "/files/nosuch", "/old/a.txt", "/old/", "/nopath/x"}) {
    for (const char* marks : {"", "-H 'Origin: http://evil.example'", "-X OPTIONS -H 'Origin: http://evil.example' "
                                                                        "-H 'Access-Control-Request-Method: GET'"}) {
      const std::string out = plgtest::Curl("-s -i " + std::string(marks) + " " + ShellQuoted(base + path)).out;
      EXPECT_FALSE(GrantsCrossOrigin(out.substr(0, out.find("\r\n\r\n")))) << path << " " << marks << "\n" << out;
    }
  }
  // The working directory holds the host's configuration: nothing of it is served.
  for (const char* path : {"/nopath/plugs/a-up.json", "/nopath/conf.json", "/nopath/", "/oldnopath/plugs/a-up.json",
                           "/oldnopath/"}) {
    const Reply r = Request(base + path);
    EXPECT_EQ(r.status, "404") << path;
    EXPECT_EQ(r.body, "404 page not found\n") << path;
  }
  EXPECT_NE(host->Output().find("pattern:[/nopath/], 未配置path, 不提供任何文件"), std::string::npos) << host->Output();
  EXPECT_NE(host->Output().find("文件服务:/oldnopath/, 未配置path, 不提供任何文件"), std::string::npos) << host->Output();
  // The status page says so: its record, as the page's script string.
  const Reply status = Request(base + "/plug/nopath/status");
  EXPECT_EQ(status.status, "200");
  EXPECT_NE(status.body.find("\\u0022note\\u0022:\\u0022\\\\u672A\\\\u914D\\\\u7F6Epath"), std::string::npos)
      << status.body;
}

}  // namespace
