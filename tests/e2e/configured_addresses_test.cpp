// The URL and host:port forms that no client reads as an authority, in the operator's own
// configuration: every fetcher, client, forwarder and listener of the real host refuses them when
// its item is configured (from plugs/ at the start and from "/sys/cmd"), with a log line and a
// change-log row naming the item, the key and the value, and makes nothing that could dial them
// later; a bare IPv6 authority once dialled [::1]. An empty port ("http://127.0.0.80:/doc") is
// the scheme's default port, dialled with the Host header of the host alone.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "e2e/support/control_requests.h"
#include "e2e/support/host_process.h"
#include "wrapper/super_value.h"

namespace {

// A plug-in type with one of its address settings: a URL of scheme, or a host:port (scheme "").
struct Setting {
  const char* type;
  const char* key;
  const char* scheme;
  bool outside;  // the outside doors ("/sys/cmd") may load the type
};

constexpr Setting kSettings[] = {
    {"net.http.cmd.clt", "url", "http", false},
    {"core.http.cmd.clt", "url", "http", false},
    {"net.http.clt.notify", "url", "http", true},
    {"net.http.cache.clt", "url", "http", true},
    {"core.http.cache.clt", "url", "http", true},
    {"core.sflogger.netlogger", "url", "http", false},
    {"db.base", "db-res-url", "http", false},
    {"db.helper", "db-res-url", "https", false},
    {"core.http.cmd.wsclt", "url", "ws", false},
    {"net.wsclt.ex", "url", "ws", true},
    {"http.wsclt", "url", "wss", true},
    {"core.http.wsclt", "url", "ws", true},
    {"net.wsclt.test", "url", "ws", true},
    {"net.wsclt.test", "do.url", "ws", true},
    {"comm.tcpclt", "remoteaddr", "", true},
    {"comm.proxy.tcp", "backend", "", true},
    {"comm.proxy.tcp", "frontend", "", true},
    {"gnss.tarq.snmp", "snmp-addr", "", true},
    {"net.tcpsvr", "addr", "", true},
    {"comm.tcpsvr", "addr", "", true},
};

// The authorities of the issue and their readers' errors; P is the port of the IPv6 listener.
struct Form {
  std::string authority;
  std::string why;
};
std::vector<Form> Forms(uint16_t p) {
  const std::string ps = std::to_string(p);
  return {
      {"::1:" + ps, "address ::1:" + ps + ": too many colons"},
      {"2001:db8::1", "address 2001:db8::1: too many colons"},
      {"example.com:80:90", "address example.com:80:90: too many colons"},
      {"[::1", "address [::1: bad brackets"},
      {"[::1]x", "address [::1]x: unexpected text after \"]\""},
      {"[::1]x:" + ps, "address [::1]x:" + ps + ": unexpected text after \"]\""},
      {"[127.0.0.1]", "address [127.0.0.1]: brackets hold no IPv6 address"},
      {"example.com]:80", "address example.com]:80: bad brackets"},
  };
}

// The value of a setting with an authority, the path of a URL after it.
std::string Value(const Setting& s, const std::string& authority) {
  return *s.scheme ? std::string(s.scheme) + "://" + authority + "/doc" : authority;
}

// conf holding value at the dotted key.
std::string Conf(const std::string& key, const std::string& value) {
  const size_t dot = key.find('.');
  if (dot == std::string::npos) return R"({")" + key + R"(":")" + value + R"("})";
  return R"({")" + key.substr(0, dot) + R"(":)" + Conf(key.substr(dot + 1), value) + "}";
}

std::string Refusal(const std::string& id, const Setting& s, const std::string& value,
                    const std::string& why) {
  return "[" + id + "] of the type [" + s.type + "] is refused at configuration: its setting \"" + s.key +
         "\" is no address (" + why + "): " + value;
}

// A listener on [::1]:port (0: any); -1 when the machine has no IPv6 loopback.
int ListenV6(uint16_t port) {
  const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_loopback;
  a.sin6_port = htons(port);
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

uint16_t PortOf(int fd) {
  sockaddr_in6 a{};
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin6_port);
}

bool Connected(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, ms) == 1;
}

std::string Id(size_t setting, size_t form) {
  return "a" + std::to_string(setting) + "-" + std::to_string(form);
}

TEST(ConfiguredAddresses, AnAuthorityNoClientReadsIsRefusedWhenTheOperatorConfiguresIt) {
  const int v6 = ListenV6(0);
  const uint16_t p = v6 >= 0 ? PortOf(v6) : 64506;
  const std::vector<Form> forms = Forms(p);
  std::map<std::string, std::string> files;
  for (size_t i = 0; i < std::size(kSettings); ++i) {
    for (size_t f = 0; f < forms.size(); ++f) {
      const Setting& s = kSettings[i];
      files["plugs/" + Id(i, f) + ".json"] = R"({"id":")" + Id(i, f) + R"(","type":")" + s.type +
                                             R"(","conf":)" + Conf(s.key, Value(s, forms[f].authority)) + "}";
    }
  }
  const uint16_t port = e2e::FreeLoopbackPort();
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  e2e::HostProcess host(
      {.files = files, .args = {"-app-uuid=E2EADDRS", "-cmd-addr=127.0.0.1:" + std::to_string(port)}});
  ASSERT_TRUE(host.Start().Ok());
  ASSERT_TRUE(e2e::WaitListening(port, true)) << host.Output();

  // From plugs/: a line and a change-log row each, and no plug-in.
  for (size_t i = 0; i < std::size(kSettings); ++i) {
    for (size_t f = 0; f < forms.size(); ++f) {
      const Setting& s = kSettings[i];
      EXPECT_TRUE(host.WaitForOutput(Refusal(Id(i, f), s, Value(s, forms[f].authority), forms[f].why)))
          << s.type << " " << s.key << " " << forms[f].authority << "\n"
          << host.Output();
    }
  }
  const std::string changed = e2e::Request(base + "/plug/changed").body;
  for (size_t i = 0; i < std::size(kSettings); ++i) {
    for (size_t f = 0; f < forms.size(); ++f) {
      const std::string id = Id(i, f);
      EXPECT_EQ(e2e::Request(base + "/plug/" + id).status, "404") << id;
      EXPECT_NE(changed.find("\\u0022id\\u0022:\\u0022" + id + "\\u0022"), std::string::npos) << id;
    }
  }
  const std::string one = e2e::Request(base + "/plug/changed?id=" + Id(0, 0)).body;
  EXPECT_NE(one.find("is refused at configuration: its setting"), std::string::npos) << one;
  EXPECT_NE(one.find(Id(0, 0)), std::string::npos) << one;

  // From "/sys/cmd", for the types it may load: the reply is the refusal, and an item that holds
  // a plug-in keeps it as it was when its new address does not read.
  for (size_t i = 0; i < std::size(kSettings); ++i) {
    const Setting& s = kSettings[i];
    if (!s.outside) continue;
    for (size_t f = 0; f < forms.size(); ++f) {
      const std::string id = "s" + Id(i, f);
      const std::string value = Value(s, forms[f].authority);
      const e2e::Reply r = e2e::Request(base + "/sys/cmd", R"({"id":")" + id + R"(","type":")" + s.type +
                                                               R"(","conf":)" + Conf(s.key, value) + "}");
      EXPECT_EQ(wrapper::NewSVObjectFromBufIfErrThenNew(r.body).AsString("msg"),
                Refusal(id, s, value, forms[f].why))
          << r.body;
      EXPECT_EQ(e2e::Request(base + "/plug/" + id).status, "404") << id;
    }
  }
  const std::string good = R"({"id":"keep","type":"comm.tcpclt","conf":{"remoteaddr":"192.0.2.9:2101"}})";
  EXPECT_EQ(
      wrapper::NewSVObjectFromBufIfErrThenNew(e2e::Request(base + "/sys/cmd", good).body).AsString("msg"),
      "");
  const e2e::Reply bad =
      e2e::Request(base + "/sys/cmd", R"({"id":"keep","type":"comm.tcpclt","conf":{"remoteaddr":"::1:)" +
                                          std::to_string(p) + R"("}})");
  EXPECT_NE(bad.body.find("is refused at configuration"), std::string::npos) << bad.body;
  EXPECT_NE(e2e::Request(base + "/plug/keep").status, "404");

  // A refused value leaves masked: in the reply, the log and the change log.
  const e2e::Reply secret = e2e::Request(
      base + "/sys/cmd",
      R"({"id":"sec","type":"net.http.cache.clt","conf":{"url":"http://user:ADPW@[::1]x/x?token=ADTOK"}})");
  EXPECT_NE(secret.body.find("is refused at configuration"), std::string::npos) << secret.body;
  EXPECT_NE(secret.body.find("user:****@[::1]x/x?token=****"), std::string::npos) << secret.body;
  const std::string log = e2e::Request(base + "/plug/changed?id=sec").body;
  for (const char* text : {"ADPW", "ADTOK"}) {
    EXPECT_EQ(secret.body.find(text), std::string::npos) << secret.body;
    EXPECT_EQ(log.find(text), std::string::npos) << log;
    EXPECT_EQ(host.Output().find(text), std::string::npos) << host.Output();
  }

  // Nothing dialled the IPv6 listener that "::1:P" was once split into.
  if (v6 >= 0) {
    EXPECT_FALSE(Connected(v6, 3000)) << "a client dialled [::1]:" << p << "\n" << host.Output();
    ::close(v6);
  }
  EXPECT_EQ(host.Output().find("dump"), std::string::npos) << host.Output();
  EXPECT_TRUE(host.Kill(SIGTERM).has_value());
}

// "http://host:/" is the default port (RFC 3986 3.2.3): the fetcher dials port 80 and names the
// host alone in its Host header. Port 80 on 127.0.0.80 needs root; skipped elsewhere.
TEST(ConfiguredAddresses, AnEmptyPortIsTheDefaultPort) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(80);
  ::inet_pton(AF_INET, "127.0.0.80", &a.sin_addr);
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0) {
    ::close(fd);
    GTEST_SKIP() << "needs to bind 127.0.0.80:80 (root, the port free)";
  }
  const std::string plugs =
      R"([{"id":"f","type":"net.http.cmd.clt","conf":{"url":"http://127.0.0.80:/doc"}}])";
  e2e::HostProcess host({.files = {{"plugs/f.json", plugs}}, .args = {"-app-uuid=E2EPORT"}});
  ASSERT_TRUE(host.Start().Ok());
  ASSERT_TRUE(Connected(fd, 60000)) << host.Output();
  const int conn = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(conn, 0);
  std::string head;
  char buf[2048];
  while (head.find("\r\n\r\n") == std::string::npos && Connected(conn, 30000)) {
    const ssize_t n = ::read(conn, buf, sizeof buf);
    if (n <= 0) break;
    head.append(buf, static_cast<size_t>(n));
  }
  EXPECT_EQ(head.rfind("GET /doc HTTP/1.1\r\n", 0), 0u) << head;
  EXPECT_NE(head.find("\r\nHost: 127.0.0.80\r\n"), std::string::npos) << head;
  EXPECT_EQ(host.Output().find("is refused at configuration"), std::string::npos) << host.Output();
  ::close(conn);
  ::close(fd);
  EXPECT_TRUE(host.Kill(SIGTERM).has_value());
}

}  // namespace
