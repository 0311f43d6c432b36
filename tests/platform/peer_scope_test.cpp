// A connection whose target may reach other hosts only never reaches this machine, by whatever
// name or form the address comes, through TCP dials, HTTP requests, WebSocket dials and SNMP.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <sys/socket.h>

#include <string>

#include "platform/http/client.h"
#include "platform/net/local_address.h"
#include "platform/net/socket.h"
#include "platform/snmp/client.h"
#include "platform/ws/handshake.h"

namespace {

using platform::net::PeerScope;

// A listener on 127.0.0.1 that counts the connections waiting for it.
struct LocalListener {
  LocalListener() { EXPECT_TRUE(platform::net::Listen("127.0.0.1:0", socket).Ok()); }
  std::string Port() const { return std::to_string(platform::net::LocalPort(socket.fd())); }
  // Whether a connection waits; the socket is non-blocking, so this does not wait.
  bool Reached() const {
    const int fd = accept4(socket.fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return false;
    close(fd);
    return true;
  }
  platform::net::Socket socket;
};

TEST(PeerScope, LocalAddressesInEveryFormAreThisMachine) {
  const auto local = [](const char* host) {
    const platform::net::LocalHostAnswer a = platform::net::IsLocalHost(host, std::chrono::seconds(2));
    EXPECT_TRUE(a.error.Ok()) << host << ": " << a.error.Text();
    return a.local;
  };
  for (const char* host : {"127.0.0.1", "127.1", "2130706433", "0x7f000001", "0177.0.0.1", "localhost",
                           "LOCALHOST", "::1", "::ffff:127.0.0.1", "0.0.0.0", "::", "127.255.0.9"}) {
    EXPECT_TRUE(local(host)) << host;
  }
  EXPECT_FALSE(local("192.0.2.7"));
}

TEST(PeerScope, DialsToThisMachineAreRefusedBeforeConnecting) {
  LocalListener listener;
  const std::string port = listener.Port();
  for (const char* host : {"127.0.0.1", "localhost", "127.1", "2130706433", "::ffff:127.0.0.1"}) {
    platform::net::Socket s;
    const platform::os::Error err =
        platform::net::Connect(host, port, platform::net::kNoDeadline, s, PeerScope::kOtherHostsOnly);
    EXPECT_NE(err.Text().find("is an address of this machine"), std::string::npos)
        << host << ": " << err.Text();
    EXPECT_TRUE(err.Is(platform::os::ErrorKind::kRefused)) << host;
    EXPECT_FALSE(s.valid());
  }
  EXPECT_FALSE(listener.Reached());
  platform::net::Socket s;
  EXPECT_TRUE(platform::net::Connect("127.0.0.1", port, platform::net::kNoDeadline, s, PeerScope::kAny).Ok());
  EXPECT_TRUE(s.valid());
}

TEST(PeerScope, HttpWebSocketAndSnmpClientsKeepOffThisMachine) {
  LocalListener listener;
  const std::string port = listener.Port();
  const std::string refused = "refused: 127.0.0.1:" + port + " is an address of this machine";

  platform::http::ClientOptions http_options;
  http_options.peers = PeerScope::kOtherHostsOnly;
  platform::http::ClientReply reply;
  const platform::os::Error http_err =
      platform::http::Client(http_options).Get("http://127.1:" + port + "/", reply);
  EXPECT_EQ(http_err.Text(), "GET \"http://127.1:" + port + "/\": dial tcp 127.1:" + port + ": " + refused);
  EXPECT_TRUE(http_err.Is(platform::os::ErrorKind::kRefused));

  platform::ws::DialOptions ws_options;
  ws_options.peers = PeerScope::kOtherHostsOnly;
  std::shared_ptr<platform::ws::Conn> conn;
  const platform::os::Error ws_err =
      platform::ws::Dial("ws://localhost:" + port + "/ws", "http://a", ws_options, nullptr, conn);
  EXPECT_NE(ws_err.Text().find("is an address of this machine"), std::string::npos) << ws_err.Text();
  EXPECT_TRUE(ws_err.Is(platform::os::ErrorKind::kRefused));
  EXPECT_EQ(conn, nullptr);
  EXPECT_FALSE(listener.Reached());

  platform::snmp::ClientOptions snmp_options;
  snmp_options.address = "127.0.0.1:161";
  snmp_options.peers = PeerScope::kOtherHostsOnly;
  platform::snmp::Client snmp(snmp_options);
  const platform::os::Error snmp_err = snmp.Open();
  EXPECT_TRUE(snmp_err.Is(platform::os::ErrorKind::kRefused));
  EXPECT_EQ(snmp_err.Text(), "snmp: refused: 127.0.0.1:161 is an address of this machine");
  EXPECT_FALSE(snmp.IsOpen());
}

}  // namespace
