// The listener's own name: which Host a request may carry to be served at all (an IP literal,
// localhost, a name of this machine), the names of the machine, and the server refusing every
// other request before its handler runs.
#include "platform/http/host_admission.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/http_peers.h"
#include "platform/net/machine_names.h"

namespace {

using namespace platform::http;

std::vector<std::string> Names() { return {"plgdev", "plgdev.example.lan"}; }

TEST(JudgeHost, OnlyNamesThatNoOutsiderCanPointHere) {
  struct Case {
    std::vector<std::string> hosts;  // the Host fields, in order
    int status;
    int version = 11;
    std::string target = "/sys/cmd";
  };
  const Case cases[] = {
      {{"127.0.0.1"}, 0},
      {{"127.0.0.1:8080"}, 0},
      {{"10.1.2.3:80"}, 0},
      {{"0.0.0.0"}, 0},
      {{"[::1]"}, 0},
      {{"[::1]:8080"}, 0},
      {{"[fe80::1:2]:1"}, 0},
      {{"[::ffff:127.0.0.1]:8080"}, 0},
      {{"localhost"}, 0},
      {{"LocalHost:8080"}, 0},
      {{"localhost."}, 0},
      {{"127.0.0.1.:8080"}, 0},  // the same address, as a browser reads it
      {{"a.localhost"}, 0},
      {{"x.Y.LOCALHOST:1"}, 0},
      {{"plgdev"}, 0},
      {{"PLGDEV:8080"}, 0},
      {{"plgdev.example.lan"}, 0},
      {{"plgdev.example.lan.:8080"}, 0},
      {{"127.0.0.1:"}, 0},  // an empty port is still "host:port"
      // Names an attacker may point at this device.
      {{"rebind.test"}, 421},
      {{"rebind.test:8080"}, 421},
      {{"plgdev.evil.example"}, 421},
      {{"localhost.evil.example"}, 421},
      {{"evillocalhost"}, 421},
      {{".localhost"}, 421},
      {{"127.1"}, 421},  // no IP literal a browser writes
      {{"2130706433"}, 421},
      {{"127.0.0.1.nip.example"}, 421},
      {{"local%68ost"}, 421},
      // Not "host[:port]" at all.
      {{""}, 400},
      {{"x y"}, 400},
      {{"a@127.0.0.1"}, 400},
      {{"::1"}, 400},
      {{"[::1"}, 400},
      {{"[127.0.0.1]"}, 400},
      {{"[::1]x"}, 400},
      {{"[fe80::1%25eth0]"}, 400},
      {{"127.0.0.1:80:80"}, 400},
      {{"127.0.0.1:x"}, 400},
      {{"127.0.0.1:65536"}, 400},
      {{"127.0.0.1/x"}, 400},
      {{"%zz"}, 400},
      {{}, 400},
      {{"127.0.0.1", "127.0.0.1"}, 400},
      {{"127.0.0.1", "rebind.test"}, 400},
      // HTTP/1.0 may leave the name out; one it gives is judged.
      {{}, 0, 10},
      {{"rebind.test"}, 421, 10},
      {{"127.0.0.1", "127.0.0.1"}, 400, 10},
      // An absolute target names the host in place of the Host field.
      {{"127.0.0.1"}, 421, 11, "http://evil/sys/cmd"},
      {{"rebind.test"}, 0, 11, "http://127.0.0.1:8080/sys/cmd"},
      {{"127.0.0.1"}, 0, 11, "HTTPS://localhost?x"},
      {{"127.0.0.1"}, 400, 11, "http://a@127.0.0.1/"},
      {{"127.0.0.1"}, 400, 11, "http:///sys/cmd"},
      {{}, 400, 11, "http://127.0.0.1/"},
      {{}, 0, 10, "http://127.0.0.1/"},
      {{}, 421, 10, "http://evil/"},
  };
  for (const Case& c : cases) {
    Request r;
    r.version = c.version;
    r.target = c.target;
    for (const std::string& h : c.hosts) r.headers.Add("Host", h);
    std::string label = "HTTP/" + std::to_string(c.version) + " " + c.target;
    for (const std::string& h : c.hosts) label += " [" + h + "]";
    const HostVerdict v = JudgeHost(r, Names);
    EXPECT_EQ(v.status, c.status) << label << ": " << v.text;
  }
}

TEST(JudgeHost, TellsWhyAndAsksForMachineNamesOnlyForOtherNames) {
  int asked = 0;
  const auto names = [&] {
    ++asked;
    return Names();
  };
  Request ip;
  ip.headers.Add("Host", "127.0.0.1:8080");
  EXPECT_EQ(JudgeHost(ip, names).status, 0);
  Request local;
  local.headers.Add("Host", "localhost");
  EXPECT_EQ(JudgeHost(local, names).status, 0);
  EXPECT_EQ(asked, 0);

  Request foreign;
  foreign.headers.Add("Host", "Rebind.Test.:8080");
  EXPECT_EQ(JudgeHost(foreign, names).text,
            "421 Misdirected Request: \"Rebind.Test\" is not a name of this device; reach it by its address, "
            "localhost or its host name");
  EXPECT_EQ(asked, 1);
  Request none;
  EXPECT_EQ(JudgeHost(none, names).text, "400 Bad Request: missing Host header");
  Request two;
  two.headers.Add("Host", "localhost");
  two.headers.Add("host", "localhost");
  EXPECT_EQ(JudgeHost(two, names).text, "400 Bad Request: more than one Host header");
  Request bad;
  bad.headers.Add("Host", "x y");
  EXPECT_EQ(JudgeHost(bad, names).text, "400 Bad Request: malformed Host header");

  // The host of an absolute target becomes the request's Host, which the origin rules compare.
  Request absolute;
  absolute.target = "http://127.0.0.1:8080/ws";
  absolute.headers.Add("Host", "evil.example");
  EXPECT_EQ(JudgeHost(absolute, names).status, 0);
  EXPECT_EQ(absolute.headers.Values("Host"), std::vector<std::string>{"127.0.0.1:8080"});
}

TEST(MachineNames, HostNameWithAndWithoutTheDomainThatTheHostsFileGives) {
  // The lines of 127.0.0.1 and 127.0.1.1 are this machine's; the others name other machines.
  const auto own_line = [](std::string_view address) { return address == "127.0.0.1" || address == "127.0.1.1"; };
  const std::string hosts =
      "127.0.0.1 localhost\n"
      "127.0.1.1\tplgdev.example.lan  plgdev  # the machine\n"
      "10.0.0.9 plgdev.other.lan files\n"  // not listed with the host name: another machine
      "# 10.0.0.1 plgdev.commented.lan plgdev\n"
      "10.0.0.2 plgdevx.example.lan plgdevx\n"
      "10.0.0.3 gateway.example.lan gateway\n";
  struct Case {
    std::string host_name;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"plgdev", {"plgdev", "localhost", "plgdev.example.lan"}},
      {"plgdev.example.lan", {"plgdev.example.lan", "plgdev", "localhost"}},
      {"PLGDEV", {"PLGDEV", "localhost", "plgdev.example.lan"}},
      {"lonely", {"lonely", "localhost", "plgdev.example.lan", "plgdev"}},
      {"", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::net::MachineNamesFrom(c.host_name, hosts, own_line), c.names) << c.host_name;
  // A proxy's name on a line of this machine's address is one of its names.
  EXPECT_EQ(platform::net::MachineNamesFrom("vm", "127.0.0.1 localhost proxy.test\n0.0.0.0 ads.example\n",
                                            platform::net::IsOwnHostsAddress),
            (std::vector<std::string>{"vm", "localhost", "proxy.test"}));
  EXPECT_TRUE(platform::net::IsOwnHostsAddress("::1"));
  EXPECT_TRUE(platform::net::IsOwnHostsAddress("127.0.1.1"));
  EXPECT_FALSE(platform::net::IsOwnHostsAddress("0.0.0.0"));
  EXPECT_FALSE(platform::net::IsOwnHostsAddress("::"));
  EXPECT_FALSE(platform::net::IsOwnHostsAddress("192.0.2.1"));
  EXPECT_FALSE(platform::net::IsOwnHostsAddress("ff02::1"));
  // This machine answers to its own host name.
  char name[256] = {};
  ASSERT_EQ(::gethostname(name, sizeof name - 1), 0);
  const std::vector<std::string> own = platform::net::MachineNames();
  ASSERT_FALSE(own.empty());
  EXPECT_EQ(own.front(), name);
}

// The server refuses before any handler: raw requests as an attacker writes them.
TEST(ServerHostCheck, RefusedBeforeTheHandlerWhateverTheRoute) {
  std::atomic<int> calls{0};
  ServerOptions o;
  o.handler = [&](ResponseWriter& w, Request& r) {
    ++calls;
    w.Write("ok " + r.headers.Get("Host"));
  };
  auto server = plgtest::StartServer(std::move(o));
  struct Case {
    std::string request;
    std::string status_line;  // "" : served
  };
  const Case cases[] = {
      {"GET /plug/status HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", ""},
      {"GET / HTTP/1.0\r\n\r\n", ""},
      {"GET /sys/cmd HTTP/1.1\r\nHost: rebind.test\r\n\r\n", "HTTP/1.1 421 Misdirected Request"},
      {"POST /db/t/list HTTP/1.1\r\nHost: rebind.test:8080\r\nContent-Length: 2\r\n\r\n{}",
       "HTTP/1.1 421 Misdirected Request"},
      {"GET /ws HTTP/1.1\r\nHost: rebind.test\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\nOrigin: "
       "http://rebind.test\r\n\r\n",
       "HTTP/1.1 421 Misdirected Request"},
      {"GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"GET / HTTP/1.1\r\nHost:\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"GET / HTTP/1.1\r\nHost: x y\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"GET / HTTP/1.1\r\nHost: a@127.0.0.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"GET http://evil/ HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 421 Misdirected Request"},
      {"GET / HTTP/1.0\r\nHost: rebind.test\r\n\r\n", "HTTP/1.0 421 Misdirected Request"},
      {"HEAD / HTTP/1.1\r\nHost: rebind.test\r\n\r\n", "HTTP/1.1 421 Misdirected Request"},
      // A folded Host line hides the name behind an address.
      {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n rebind.test\r\n\r\n", "HTTP/1.1 400 Bad Request"},
  };
  for (const Case& c : cases) {
    calls = 0;
    plgtest::RawClient client(server->Port());
    ASSERT_TRUE(client.Send(c.request));
    std::string reply;
    EXPECT_TRUE(client.ReadUntilClosed(&reply)) << c.request;
    if (c.status_line.empty()) {
      EXPECT_EQ(calls.load(), 1) << c.request << reply;
      continue;
    }
    EXPECT_EQ(calls.load(), 0) << c.request;
    EXPECT_EQ(reply.rfind(c.status_line + "\r\n", 0), 0u) << c.request << "\n" << reply;
    EXPECT_NE(reply.find("Content-Type: text/plain; charset=utf-8\r\n"), std::string::npos) << reply;
    // The reason follows, except in the reply to a HEAD request.
    EXPECT_EQ(reply.ends_with("\r\n\r\n"), c.request.starts_with("HEAD ")) << reply;
  }
  // The operator's curl, by address and by localhost, is served.
  EXPECT_EQ(plgtest::Curl(plgtest::BaseUrl(*server) + "/").out,
            "ok 127.0.0.1:" + std::to_string(server->Port()));
  EXPECT_EQ(plgtest::Curl("http://localhost:" + std::to_string(server->Port()) + "/").out,
            "ok localhost:" + std::to_string(server->Port()));
}

}  // namespace
