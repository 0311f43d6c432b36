// The one reader of port texts, and the doors that use it: listening, dialling and URLs refuse
// a port out of range or not a number with an error that names it, never wrapping it.
#include "platform/net/port.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/http/url.h"
#include "platform/net/listen_scope.h"
#include "platform/net/socket.h"

namespace {

using platform::net::ParsePort;

TEST(Port, OnlyDecimalNumbersInRangeAreRead) {
  using platform::os::ErrorKind;
  constexpr ErrorKind kRange = ErrorKind::kOutOfRange, kInvalid = ErrorKind::kInvalidInput;
  struct Case {
    const char* text;
    bool allow_any;
    int port;                           // -1: refused
    ErrorKind kind = ErrorKind::kNone;  // of the refusal: a number beyond the range, or no number
  };
  for (const Case& c : {Case{"1", false, 1},
                        Case{"65535", false, 65535},
                        Case{"08080", false, 8080},
                        Case{"0", true, 0},
                        Case{"00000", true, 0},
                        Case{"0", false, -1, kRange},
                        Case{"65536", true, -1, kRange},
                        Case{"65537", false, -1, kRange},
                        Case{"99999", false, -1, kRange},
                        Case{"67637", false, -1, kRange},
                        Case{"165536", false, -1, kRange},
                        Case{"18446744073709551697", true, -1, kRange},
                        Case{"000080", false, -1, kInvalid},
                        Case{"", true, -1, kInvalid},
                        Case{"-1", true, -1, kInvalid},
                        Case{"+80", false, -1, kInvalid},
                        Case{" 80", false, -1, kInvalid},
                        Case{"80 ", false, -1, kInvalid},
                        Case{"http", false, -1, kInvalid},
                        Case{"8o", false, -1, kInvalid},
                        Case{"0x50", false, -1, kInvalid}}) {
    uint16_t port = 7;
    const platform::os::Error err = ParsePort(c.text, c.allow_any, port);
    EXPECT_EQ(err.Kind(), c.kind) << c.text;
    if (c.port < 0) {
      EXPECT_EQ(err.Text(),
                std::string("invalid port \"") + c.text + "\" (" + (c.allow_any ? "0" : "1") + "-65535)")
          << c.text;
      EXPECT_EQ(port, 7) << c.text;
    } else {
      EXPECT_EQ(port, c.port) << c.text;
    }
  }
}

TEST(Port, ListenDialAndUrlsRefuseAPortOutOfRangeNamingIt) {
  using platform::os::ErrorKind;
  platform::net::Socket s;
  // Each refusal names the port, of the kind ParsePort gave it.
  const auto refused = [](const platform::os::Error& err, ErrorKind kind) {
    EXPECT_EQ(err.Kind(), kind) << err.Text();
    return err.Text();
  };
  EXPECT_EQ(refused(platform::net::Listen("127.0.0.1:65537", s), ErrorKind::kOutOfRange),
            "listen tcp 127.0.0.1:65537: invalid port \"65537\" (0-65535)");
  EXPECT_EQ(refused(platform::net::Listen(":99999", s), ErrorKind::kOutOfRange),
            "listen tcp :99999: invalid port \"99999\" (0-65535)");
  EXPECT_EQ(refused(platform::net::Listen("127.0.0.1:http", s), ErrorKind::kInvalidInput),
            "listen tcp 127.0.0.1:http: invalid port \"http\" (0-65535)");
  EXPECT_FALSE(s.valid());
  EXPECT_EQ(refused(platform::net::Connect("127.0.0.1", "67637", platform::net::kNoDeadline, s,
                                           platform::net::PeerScope::kAny),
                    ErrorKind::kOutOfRange),
            "dial tcp 127.0.0.1:67637: invalid port \"67637\" (1-65535)");
  EXPECT_EQ(refused(platform::net::Connect("127.0.0.1", "0", platform::net::kNoDeadline, s,
                                           platform::net::PeerScope::kAny),
                    ErrorKind::kOutOfRange),
            "dial tcp 127.0.0.1:0: invalid port \"0\" (1-65535)");
  EXPECT_EQ(refused(platform::net::Connect("127.0.0.1", "x1", platform::net::kNoDeadline, s,
                                           platform::net::PeerScope::kAny),
                    ErrorKind::kInvalidInput),
            "dial tcp 127.0.0.1:x1: invalid port \"x1\" (1-65535)");
  platform::http::HttpUrl url;
  EXPECT_EQ(refused(platform::http::ParseHttpUrl("http://127.0.0.1:70000/x", url), ErrorKind::kOutOfRange),
            "url \"http://127.0.0.1:70000/x\": invalid port \"70000\" (1-65535)");
  EXPECT_EQ(refused(platform::http::ParseHttpUrl("https://[::1]:abc/", url), ErrorKind::kInvalidInput),
            "url \"https://[::1]:abc/\": invalid port \"abc\" (1-65535)");
  EXPECT_TRUE(platform::http::ParseHttpUrl("http://127.0.0.1:8081/x", url).Ok());
  // A port that is free to take still listens, and 0 picks one.
  EXPECT_TRUE(platform::net::Listen("127.0.0.1:0", s).Ok());
  EXPECT_NE(platform::net::LocalPort(s.fd()), 0);
}

// The operator's list of ports, and a listener that carries it: every host form of a port
// outside the list is refused before a socket is made, a port inside it binds.
TEST(Port, AListenScopeBindsOnlyItsPorts) {
  using platform::net::PortList;
  struct Case {
    const char* text;
    const char* shown;  // the list as the refusals show it; nullptr: refused
  };
  for (const Case& c : {Case{"", "none"}, Case{" ", "none"}, Case{"2101", "2101"}, Case{"9000-9010", "9000-9010"},
                        Case{" 2101 , 9000 - 9010;7", "2101,9000-9010,7"}, Case{"2101,,", "2101"},
                        Case{"0", "0"}, Case{"65536", nullptr}, Case{"http", nullptr},
                        Case{"9010-9000", nullptr}, Case{"1-", nullptr}, Case{"-5", nullptr}}) {
    PortList list;
    const platform::os::Error err = PortList::Parse(c.text, list);
    if (c.shown == nullptr) {
      EXPECT_TRUE(err) << c.text;
      EXPECT_EQ(list.Text(), "none") << c.text;
    } else {
      EXPECT_TRUE(err.Ok()) << c.text << ": " << err.Text();
      EXPECT_EQ(list.Text(), c.shown) << c.text;
    }
  }
  auto list = std::make_shared<PortList>();
  ASSERT_TRUE(PortList::Parse("9000-9010", *list).Ok());
  EXPECT_TRUE(list->Contains(9000));
  EXPECT_TRUE(list->Contains(9010));
  EXPECT_FALSE(list->Contains(8999));
  EXPECT_FALSE(list->Contains(9011));

  platform::net::Socket taken;
  ASSERT_TRUE(platform::net::Listen("127.0.0.1:0", taken).Ok());
  const std::string port = std::to_string(platform::net::LocalPort(taken.fd()));
  taken.Close();
  const platform::net::ListenScope scope{list};
  for (const std::string host : {"127.0.0.1", "", "0.0.0.0", "[::]", "localhost", "[::1]"}) {
    platform::net::Socket s;
    const platform::os::Error err = platform::net::Listen(host + ":" + port, s, scope);
    EXPECT_TRUE(err.Is(platform::os::ErrorKind::kRefused)) << host;
    EXPECT_EQ(err.Text(), "listen tcp " + host + ":" + port + ": refused: port " + port +
                              " is not among the allowed ports (9000-9010)");
    EXPECT_FALSE(s.valid());
  }
  platform::net::Socket any;
  EXPECT_EQ(platform::net::Listen("127.0.0.1:0", any, scope).Text(),
            "listen tcp 127.0.0.1:0: refused: port 0 is not among the allowed ports (9000-9010)");
  ASSERT_TRUE(PortList::Parse(port, *list).Ok());
  EXPECT_TRUE(platform::net::Listen("127.0.0.1:" + port, any, scope).Ok());
  EXPECT_TRUE(any.valid());
}

}  // namespace
