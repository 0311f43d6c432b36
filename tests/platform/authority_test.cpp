// The one reading of "host:port" texts and URL authorities: what a TCP client, a forwarder, a
// listener and the SNMP client split is what the URL parser and the target check read.
#include "platform/net/authority.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/net/socket.h"

namespace {

TEST(Authority, HostPortTextsReadAsUrlAuthoritiesDo) {
  struct Case {
    const char* text;
    const char* host;
    const char* port;
    const char* error;  // a part of SplitHostPort's error, "" when it splits
  };
  const Case cases[] = {
      {"127.0.0.1:2101", "127.0.0.1", "2101", ""},
      {":2101", "", "2101", ""},
      {"[::1]:80", "::1", "80", ""},
      {"[::]:80", "::", "80", ""},
      {"[::ffff:127.0.0.1]:80", "::ffff:127.0.0.1", "80", ""},
      {"caster.example:2101", "caster.example", "2101", ""},
      {"caster.example", "", "", "missing port"},
      {"caster.example:", "", "", "missing port"},
      {"[::1]", "", "", "missing port"},
      {"::1:80", "", "", "too many colons"},
      {"2001:db8::1", "", "", "too many colons"},
      {"a:80:90", "", "", "too many colons"},
      {"[::1:80", "", "", "bad brackets"},
      {"::1]:80", "", "", "bad brackets"},
      {"[::1]x:80", "", "", "unexpected text after \"]\""},
      {"[127.0.0.1]:80", "", "", "brackets hold no IPv6 address"},
      {"[caster]:80", "", "", "brackets hold no IPv6 address"},
  };
  for (const Case& c : cases) {
    std::string host = "unset", port = "unset";
    const platform::os::Error err = platform::net::SplitHostPort(c.text, host, port);
    const std::string& error = err.Text();
    if (*c.error != 0) {
      EXPECT_TRUE(err.Is(platform::os::ErrorKind::kInvalidInput)) << c.text;
      EXPECT_NE(error.find(c.error), std::string::npos) << c.text << ": " << error;
      EXPECT_EQ(error.find("address " + std::string(c.text) + ": "), 0u) << error;
      continue;
    }
    EXPECT_EQ(error, "") << c.text;
    EXPECT_EQ(host, c.host) << c.text;
    EXPECT_EQ(port, c.port) << c.text;
  }
  platform::net::Authority a;
  EXPECT_TRUE(platform::net::ParseAuthority("example.com:", a).Ok());
  EXPECT_TRUE(a.port_given);
  EXPECT_EQ(a.port, "");
  EXPECT_TRUE(platform::net::ParseAuthority("example.com", a).Ok());
  EXPECT_FALSE(a.port_given);
  const platform::os::Error bad = platform::net::ParseAuthority("a:80:90", a);
  EXPECT_TRUE(bad.Is(platform::os::ErrorKind::kInvalidInput));
  EXPECT_EQ(bad.Text(), "address a:80:90: too many colons");
}

}  // namespace
