// The real host reached under a name that is not its own (DNS rebinding): curl with a foreign
// Host, and headless Chromium whose own resolver maps "rebind.test" to 127.0.0.1, so a page of
// that name is, for the browser, a page of the same origin as the service it calls. Every route
// (control, plug-in status, database, files, the WebSocket topic server) refuses such a request
// before it runs, while the operator's curl and the same page under the device's address work;
// a page of another site cannot open the topic server's WebSocket either. Through nginx set up as
// the README shows (the browser's Host passed on, the proxy's name on a line of the device's
// /etc/hosts), the device's own page works as it does by address.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "e2e/support/control_requests.h"
#include "e2e/support/host_process.h"
#include "platform/http_peers.h"
#include "support/headless_browser.h"
#include "support/tcp_peers.h"

namespace {

using e2e::Reply;
using e2e::Request;

constexpr char kRebindName[] = "rebind.test";
constexpr char kBrowserFlags[] =
    "--host-resolver-rules='MAP rebind.test 127.0.0.1' "
    "--disable-features=HttpsUpgrades,HttpsFirstBalancedModeAutoEnable";

std::string Misdirected(const std::string& name) {
  return "421 Misdirected Request: \"" + name +
         "\" is not a name of this device; reach it by its address, localhost or its host name\n";
}

// A page running script, which writes its findings into the document with note(id, text) and
// ends with finish(). The browser dumps the document at its load event, and that waits for an
// image from the URL in the page's "hold" query parameter (a listener that never answers) until
// finish() drops it: so the dump shows everything the script found, however long its requests
// take. (Headless Chromium's virtual time cannot pace such a script: it runs on past a pending
// WebSocket handshake, and while a fetch holds it the socket's events are not delivered.)
std::string PageOf(const std::string& script) {
  return R"(<html><body><script>
function note(id, text) { document.body.insertAdjacentHTML('beforeend', '<p id="' + id + '">' + text + '</p>'); }
const hold = document.body.appendChild(new Image());
hold.src = new URLSearchParams(location.search).get('hold');
function finish() { note('done', 'done'); hold.src = ''; }
)" + script + "</script></body></html>";
}

// The script of the page a rebinding attacker serves: same-origin requests to every kind of
// route, each status written into the document, then "done".
constexpr char kAttackScript[] = R"(
async function status(id, path, init) {
  try { const r = await fetch(path, init); note(id, String(r.status)); } catch (e) { note(id, 'failed'); }
}
const json = {method: 'POST', headers: {'Content-Type': 'application/json'}};
(async () => {
  await status('cmd', '/sys/cmd', {...json, body: '{"id":"bypage","type":"core.iochannel"}'});
  await status('status', '/plug/status');
  await status('db', '/db/t/list', {...json, body: '{}'});
  await status('files', '/pub/page.html');
  await new Promise(done => {
    const ws = new WebSocket('ws://' + location.host + '/ws');
    ws.onopen = () => { note('ws', 'open'); ws.close(); done(); };
    ws.onerror = () => { note('ws', 'refused'); done(); };
  });
  finish();
})();
)";

// A page of another site that opens the topic server's WebSocket.
std::string CrossSiteWsPage(uint16_t port) {
  return PageOf(R"(
const ws = new WebSocket('ws://127.0.0.1:)" + std::to_string(port) + R"(/ws');
ws.onopen = () => { note('ws', 'open'); ws.send('{"__topic":"fleet/cmd","list":[]}'); finish(); };
ws.onerror = () => { note('ws', 'refused'); finish(); };
)");
}

// What the browser reaches once the attacker's name points at the device: the page itself
// from this relay (as it came from the attacker's server before), every other request relayed
// byte for byte to the device, Host and all.
constexpr char kRebindRelay[] = R"PY(
import asyncio, sys
port, target, page = int(sys.argv[1]), int(sys.argv[2]), open(sys.argv[3], "rb").read()
async def pipe(r, w):
    try:
        while True:
            data = await r.read(65536)
            if not data: break
            w.write(data); await w.drain()
    except Exception: pass
    finally: w.close()
async def handle(r, w):
    try: head = await asyncio.wait_for(r.readuntil(b"\r\n\r\n"), 30)
    except Exception: w.close(); return
    if head.startswith((b"GET /page.html ", b"GET /page.html?")):
        w.write(b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: %d\r\n\r\n" % len(page) + page)
        await w.drain(); w.close(); return
    ur, uw = await asyncio.open_connection("127.0.0.1", target)
    uw.write(head)
    await asyncio.gather(pipe(r, uw), pipe(ur, w))
async def main():
    server = await asyncio.start_server(handle, "127.0.0.1", port)
    print("listening", flush=True)
    async with server: await server.serve_forever()
asyncio.run(main())
)PY";

bool Shows(const plgtest::DomDump& dump, const std::string& id, const std::string& text) {
  return dump.dom.find("<p id=\"" + id + "\">" + text + "</p>") != std::string::npos;
}

std::string MachineHostName() {
  char name[256] = {};
  ::gethostname(name, sizeof name - 1);
  return name;
}

// A host with its control service on a free port, a file server with the page, the topic
// server on "/ws" and a database route on sqlite3.
class HostName : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(load_hold.ok());
    port = e2e::FreeLoopbackPort();
    base = "http://127.0.0.1:" + std::to_string(port);
    host = std::make_unique<e2e::HostProcess>(e2e::HostOptions{
        .files = {{"www/page.html", PageOf(kAttackScript)},
                  {"plugs/files.json", R"({"id":"pub","type":"net.http.filesvr","conf":{"pattern":"/pub/","path":"www"}})"},
                  {"plugs/ws.json", R"({"id":"wssvr","type":"http.cmd.wssvr","conf":{"wsurl":"/ws"}})"},
                  {"plugs/db.json", R"({"id":"db1","type":"db.base","conf":{"api-prefix":"/db/","default-datasourceid":"d",
                      "datasource":[{"id":"d","connstring":"e2e.db","drivername":"sqlite3"}],
                      "dbres":{"t":{"$sel":{"type":1,"sql":"select 'S3cret' as secret"}}}}})"}},
        .args = {"-app-uuid=E2EHOSTNAME", "-cmd-addr=127.0.0.1:" + std::to_string(port)}});
    ASSERT_TRUE(host->Start().Ok());
    ASSERT_TRUE(e2e::WaitListening(port, true)) << host->Output();
    ASSERT_TRUE(e2e::WaitUntil([&] { return Request(base + "/pub/page.html").status == "200"; })) << host->Output();
    ASSERT_TRUE(e2e::WaitUntil([&] { return Request(base + "/db/t/list", "{}").status == "200"; })) << host->Output();
  }
  void TearDown() override {
    if (host) {
      EXPECT_TRUE(host->Running());
      EXPECT_EQ(host->Output().find("dump"), std::string::npos) << host->Output();
    }
  }

  uint16_t port = 0;
  std::string base;
  std::unique_ptr<e2e::HostProcess> host;
  tcptest::Listener load_hold;  // never accepts: the image that holds a page's load event
  const std::string hold_query = "?hold=http://" + load_hold.addr() + "/";
};

TEST_F(HostName, AForeignHostReachesNoRouteWhileTheOperatorsNamesDo) {
  const std::string ws_handshake =
      "-H 'Upgrade: websocket' -H 'Connection: Upgrade' -H 'Sec-WebSocket-Version: 13' "
      "-H 'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==' -H 'Origin: http://rebind.test:" + std::to_string(port) + "'";
  const std::string json = "-H 'Content-Type: application/json' --data-binary ";
  struct Case {
    std::string args;
    std::string path;
    std::string name;  // the name the refusal quotes
  };
  const Case cases[] = {
      {json + e2e::ShellQuoted(R"({"id":"evil","type":"core.iochannel"})"), "/sys/cmd", kRebindName},
      {"", "/plug/status", kRebindName},
      {json + "'{}'", "/db/t/list", kRebindName},
      {"", "/pub/page.html", kRebindName},
      {ws_handshake, "/ws", kRebindName},
      {"-X POST", "/sys/reload", kRebindName},
  };
  for (const Case& c : cases) {
    const Reply r = e2e::Curled("-H 'Host: rebind.test:" + std::to_string(port) + "' " + c.args, base + c.path);
    EXPECT_EQ(r.status, "421") << c.path;
    EXPECT_EQ(r.body, Misdirected(c.name)) << c.path;
  }
  // The same name in other spellings, and requests that name no host or two.
  const std::pair<std::string, std::string> variants[] = {
      {"-H 'Host: REBIND.test.'", "421"},
      {"-H 'Host: localhost.rebind.test'", "421"},
      {"-H 'Host: a@127.0.0.1'", "400"},
      {"-H 'Host:'", "400"},  // curl sends none at all
      {"-H 'Host: x y'", "400"},
      {"--request-target http://rebind.test/plug/status", "421"},
  };
  for (const auto& [args, status] : variants) {
    EXPECT_EQ(e2e::Curled(args, base + "/plug/status").status, status) << args;
  }
  EXPECT_EQ(Request(base + "/plug/evil").status, "404");

  // The operator: by address, by localhost, by the machine's host name, by an IPv6 literal.
  const std::string p = std::to_string(port);
  const std::string name = MachineHostName();
  const std::pair<std::string, std::string> operators[] = {
      {"", base},
      {"", "http://localhost:" + p},
      {"-H 'Host: a.localhost'", base},
      {"--resolve " + name + ":" + p + ":127.0.0.1", "http://" + name + ":" + p},
      {"-H 'Host: [::1]:" + p + "'", base},
  };
  for (const auto& [args, url] : operators) {
    EXPECT_EQ(e2e::Curled(args, url + "/plug/status").status, "200") << args << " " << url;
  }
  EXPECT_NE(Request(base + "/db/t/list", "{}").body.find("S3cret"), std::string::npos);
  EXPECT_EQ(Request(base + "/sys/cmd", R"({"id":"good","type":"core.iochannel"})").status, "200");
  EXPECT_EQ(Request(base + "/plug/good").status, "503");  // it exists (without an index face)
}

TEST_F(HostName, ARebindingPageInChromiumReachesNothingTheSamePageByAddressDoes) {
  if (!plgtest::ChromiumAvailable()) GTEST_SKIP() << "chromium is not installed (scripts/setup.sh installs it)";
  // The page from the device's own file server under the rebound name: refused as it loads.
  const plgtest::DomDump direct =
      plgtest::DumpDom("http://rebind.test:" + std::to_string(port) + "/pub/page.html", kBrowserFlags);
  ASSERT_EQ(direct.exit_code, 0);
  EXPECT_NE(direct.dom.find("421 Misdirected Request"), std::string::npos) << direct.dom;
  EXPECT_FALSE(Shows(direct, "done", "done")) << direct.dom;

  // The page as the attacker's server gave it before the name moved: its requests reach the
  // device under the attacker's name, and each is refused.
  const uint16_t relay_port = e2e::FreeLoopbackPort();
  e2e::HostProcess relay({.files = {{"relay.py", kRebindRelay}, {"page.html", PageOf(kAttackScript)}},
                          .args = {"relay.py", std::to_string(relay_port), std::to_string(port), "page.html"},
                          .executable = "/usr/bin/python3"});
  ASSERT_TRUE(relay.Start().Ok());
  ASSERT_TRUE(relay.WaitForOutput("listening")) << relay.Output();
  const plgtest::DomDump rebound =
      plgtest::DumpDom("http://rebind.test:" + std::to_string(relay_port) + "/page.html" + hold_query, kBrowserFlags);
  ASSERT_EQ(rebound.exit_code, 0);
  ASSERT_TRUE(Shows(rebound, "done", "done")) << rebound.dom;
  for (const char* id : {"cmd", "status", "db", "files"}) EXPECT_TRUE(Shows(rebound, id, "421")) << id << rebound.dom;
  EXPECT_TRUE(Shows(rebound, "ws", "refused")) << rebound.dom;
  EXPECT_EQ(Request(base + "/plug/bypage").status, "404");

  // The same page under the device's address works: every request is served, the item loads
  // and the WebSocket opens.
  const plgtest::DomDump own = plgtest::DumpDom(base + "/pub/page.html" + hold_query, kBrowserFlags);
  ASSERT_EQ(own.exit_code, 0);
  ASSERT_TRUE(Shows(own, "done", "done")) << own.dom;
  for (const char* id : {"cmd", "status", "db", "files"}) EXPECT_TRUE(Shows(own, id, "200")) << id << own.dom;
  EXPECT_TRUE(Shows(own, "ws", "open")) << own.dom;
  EXPECT_EQ(Request(base + "/plug/bypage").status, "503");
  EXPECT_TRUE(relay.Kill(SIGTERM).has_value());
}

TEST_F(HostName, APageOfAnotherSiteCannotOpenTheTopicServer) {
  if (!plgtest::ChromiumAvailable()) GTEST_SKIP() << "chromium is not installed (scripts/setup.sh installs it)";
  const uint16_t page_port = e2e::FreeLoopbackPort();
  e2e::HostProcess site({.files = {{"page.html", CrossSiteWsPage(port)}},
                         .args = {"-m", "http.server", std::to_string(page_port), "--bind", "127.0.0.1"},
                         .executable = "/usr/bin/python3"});
  ASSERT_TRUE(site.Start().Ok());
  ASSERT_TRUE(e2e::WaitListening(page_port, true)) << site.Output();
  const plgtest::DomDump dump =
      plgtest::DumpDom("http://localhost:" + std::to_string(page_port) + "/page.html" + hold_query, kBrowserFlags);
  ASSERT_EQ(dump.exit_code, 0);
  ASSERT_TRUE(Shows(dump, "done", "done")) << dump.dom;
  EXPECT_TRUE(Shows(dump, "ws", "refused")) << dump.dom;
  EXPECT_TRUE(site.Kill(SIGTERM).has_value());
}

// nginx in front of the device as the README sets it up: "proxy_set_header Host $http_host"
// and the proxy's name "proxy.test" on a line of the device's /etc/hosts (a file of the test bound
// over it in a mount namespace of the host's own). The device's page, loaded through the proxy,
// loads an item, reads, and opens the topic server's WebSocket; without the line the same name is
// no name of the device. Needs root (unshare, mount) and nginx; skipped elsewhere.
TEST(ReverseProxy, TheDevicesOwnPageWorksThroughTheProxyOfTheReadme) {
  if (!plgtest::ChromiumAvailable()) GTEST_SKIP() << "chromium is not installed (scripts/setup.sh installs it)";
  if (!std::filesystem::exists("/usr/sbin/nginx")) GTEST_SKIP() << "nginx is not installed (scripts/setup.sh installs it)";
  if (::geteuid() != 0 || std::system("unshare -m true 2>/dev/null") != 0) {
    GTEST_SKIP() << "needs root for a mount namespace with an /etc/hosts of the test's own";
  }
  tcptest::Listener load_hold;
  ASSERT_TRUE(load_hold.ok());
  const uint16_t port = e2e::FreeLoopbackPort();
  const uint16_t proxy = e2e::FreeLoopbackPort();
  const std::string p = std::to_string(port), pp = std::to_string(proxy);
  std::stringstream hosts;
  hosts << std::ifstream("/etc/hosts").rdbuf() << "\n127.0.1.1   " << MachineHostName() << " proxy.test\n";
  e2e::HostProcess host(e2e::HostOptions{
      .files = {{"hosts", hosts.str()},
                {"www/page.html", PageOf(kAttackScript)},
                {"plugs/files.json", R"({"id":"pub","type":"net.http.filesvr","conf":{"pattern":"/pub/","path":"www"}})"},
                {"plugs/ws.json", R"({"id":"wssvr","type":"http.cmd.wssvr","conf":{"wsurl":"/ws"}})"},
                {"plugs/db.json", R"({"id":"db1","type":"db.base","conf":{"api-prefix":"/db/","default-datasourceid":"d",
                    "datasource":[{"id":"d","connstring":"e2e.db","drivername":"sqlite3"}],
                    "dbres":{"t":{"$sel":{"type":1,"sql":"select 1 as one"}}}}})"}},
      .args = {"-m", "sh", "-c", "mount --bind hosts /etc/hosts && exec \"$0\" \"$@\"",
               e2e::HostProcess::DefaultExecutable(), "-app-uuid=E2EPROXY", "-cmd-addr=127.0.0.1:" + p},
      .executable = "/usr/bin/unshare"});
  ASSERT_TRUE(host.Start().Ok());
  ASSERT_TRUE(e2e::WaitListening(port, true)) << host.Output();
  const std::string nginx_conf = "pid nginx.pid;\nerror_log error.log;\nevents {}\nhttp {\n"
                                 "  access_log off;\n  client_body_temp_path tmp;\n  proxy_temp_path tmp;\n"
                                 "  server {\n    listen 127.0.0.1:" + pp + ";\n    server_name proxy.test;\n"
                                 "    location / {\n"
                                 "      proxy_pass http://127.0.0.1:" + p + ";\n"
                                 "      proxy_set_header Host $http_host;\n"
                                 "      proxy_http_version 1.1;\n"
                                 "      proxy_set_header Upgrade $http_upgrade;\n"
                                 "      proxy_set_header Connection \"upgrade\";\n"
                                 "    }\n  }\n}\n";
  e2e::HostProcess nginx({.files = {{"nginx.conf", nginx_conf}, {"tmp/.keep", ""}},
                          .args = {"-p", ".", "-c", "nginx.conf", "-e", "error.log", "-g", "daemon off; master_process off;"},
                          .executable = "/usr/sbin/nginx"});
  ASSERT_TRUE(nginx.Start().Ok());
  ASSERT_TRUE(e2e::WaitListening(proxy, true)) << nginx.Output();
  const std::string through = "http://proxy.test:" + pp;
  const std::string resolve = "--resolve proxy.test:" + pp + ":127.0.0.1 ";
  ASSERT_TRUE(e2e::WaitUntil([&] { return e2e::Curled(resolve, through + "/pub/page.html").status == "200"; }))
      << host.Output() << nginx.Output();

  const std::string flags = "--host-resolver-rules='MAP proxy.test 127.0.0.1' "
                            "--disable-features=HttpsUpgrades,HttpsFirstBalancedModeAutoEnable";
  const plgtest::DomDump page =
      plgtest::DumpDom(through + "/pub/page.html?hold=http://" + load_hold.addr() + "/", flags);
  ASSERT_EQ(page.exit_code, 0);
  ASSERT_TRUE(Shows(page, "done", "done")) << page.dom;
  for (const char* id : {"cmd", "status", "db", "files"}) EXPECT_TRUE(Shows(page, id, "200")) << id << page.dom;
  EXPECT_TRUE(Shows(page, "ws", "open")) << page.dom;
  EXPECT_EQ(Request("http://127.0.0.1:" + p + "/plug/bypage").status, "503");  // it exists (without an index face)

  // A name without such a line is none of the device's, through the proxy too.
  EXPECT_EQ(e2e::Curled("--resolve other.test:" + pp + ":127.0.0.1", "http://other.test:" + pp + "/plug/status").status,
            "421");
  EXPECT_TRUE(nginx.Kill(SIGTERM).has_value());
  EXPECT_TRUE(host.Kill(SIGTERM).has_value());
  EXPECT_EQ(host.Output().find("dump"), std::string::npos) << host.Output();
}

}  // namespace
