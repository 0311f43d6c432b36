#include "platform/http/url.h"

#include <gtest/gtest.h>
#include <strings.h>

#include "platform/http/headers.h"

namespace {

using namespace platform::http;
using platform::os::Error;
using platform::os::ErrorKind;

TEST(Unescape, DecodesAndReportsBadEscapes) {
  struct Case {
    const char* in;
    EscapeMode mode;
    std::string want;
    const char* error;
  };
  const Case cases[] = {
      {"a%20b%2Fc", EscapeMode::kPath, "a b/c", ""},
      {"a+b", EscapeMode::kPath, "a+b", ""},
      {"a+b%2B", EscapeMode::kQuery, "a b+", ""},
      {"%e4%B8%AD", EscapeMode::kQuery, "中", ""},
      {"%00", EscapeMode::kPath, std::string("\0", 1), ""},
      {"100%", EscapeMode::kQuery, "", "invalid URL escape \"%\""},
      {"%4", EscapeMode::kQuery, "", "invalid URL escape \"%4\""},
      {"x%zzy", EscapeMode::kPath, "", "invalid URL escape \"%zz\""},
  };
  for (const Case& c : cases) {
    std::string out;
    const Error error = Unescape(c.in, c.mode, out);
    EXPECT_EQ(error.Text(), c.error) << c.in;
    if (error) {
      EXPECT_TRUE(error.Is(ErrorKind::kInvalidInput)) << c.in;
    } else {
      EXPECT_EQ(out, c.want) << c.in;
    }
  }
}

TEST(QueryEscape, RoundTripsThroughParseQuery) {
  const std::string value = "a b&c=d/é+%";
  EXPECT_EQ(QueryEscape(value), "a+b%26c%3Dd%2F%C3%A9%2B%25");
  QueryValues q;
  EXPECT_TRUE(ParseQuery("v=" + QueryEscape(value), q).Ok());
  EXPECT_EQ(q.Get("v"), value);
}

TEST(ParseQuery, KeepsOrderRepeatsAndGoodPairs) {
  QueryValues q;
  const Error error = ParseQuery("id=tcp1&x=1&&x=2&flag&bad=%zz&n+m=a+b", q);
  EXPECT_EQ(error.Text(), "invalid URL escape \"%zz\"");
  EXPECT_TRUE(error.Is(ErrorKind::kInvalidInput));
  EXPECT_EQ(q.Get("id"), "tcp1");
  EXPECT_EQ(q.Values("x"), (std::vector<std::string>{"1", "2"}));
  EXPECT_TRUE(q.Has("flag"));
  EXPECT_EQ(q.Get("flag"), "");
  EXPECT_FALSE(q.Has("bad"));
  EXPECT_EQ(q.Get("n m"), "a b");
  EXPECT_EQ(q.Get("missing"), "");
  ASSERT_EQ(q.Pairs().size(), 5u);
  EXPECT_EQ(q.Pairs()[4].first, "n m");
}

TEST(ParseRequestTarget, Forms) {
  struct Case {
    const char* target;
    const char* path;
    const char* query;
    bool ok;
  };
  const Case cases[] = {
      {"/plug/status?id=a%20b", "/plug/status", "id=a%20b", true},
      {"/a%2Fb/c+d", "/a/b/c+d", "", true},
      {"/?", "/", "", true},
      {"http://host:80/x/y?q=1", "/x/y", "q=1", true},
      {"HTTP://host", "/", "", true},
      {"http://host?q=1", "/", "q=1", true},
      {"*", "*", "", true},
      {"plug/status", "", "", false},
      {"/bad%g1", "", "", false},
  };
  for (const Case& c : cases) {
    RequestTarget t;
    const Error error = ParseRequestTarget(c.target, t);
    EXPECT_EQ(error.Ok(), c.ok) << c.target << ": " << error.Text();
    if (!c.ok) {
      EXPECT_TRUE(error.Is(ErrorKind::kInvalidInput)) << c.target;
      continue;
    }
    EXPECT_EQ(t.path, c.path) << c.target;
    EXPECT_EQ(t.raw_query, c.query) << c.target;
  }
}

TEST(ParseHttpUrl, Forms) {
  struct Case {
    const char* url;
    const char* host;
    const char* port;
    const char* authority;
    const char* target;
    const char* error;  // a part of the error text (of kind kInvalidInput), "" when it parses
  };
  const Case cases[] = {
      {"http://127.0.0.1:8080/plug/do?id=1#frag", "127.0.0.1", "8080", "127.0.0.1:8080", "/plug/do?id=1", ""},
      {"HTTP://example.test", "example.test", "80", "example.test", "/", ""},
      {"http://[::1]:81?x=1", "::1", "81", "[::1]:81", "/?x=1", ""},
      {"http://h/a b/中", "h", "80", "h", "/a%20b/%E4%B8%AD", ""},
      {"https://h/", "h", "443", "h", "/", ""},
      {"HTTPS://h:8443/x?y", "h", "8443", "h:8443", "/x?y", ""},
      {"ftp://h/", "", "", "", "", "only http:// and https:// URLs are supported"},
      {"http://user:pw@h:81/x", "h", "81", "h:81", "/x", ""},
      {"http://u%zz:pw@h/", "", "", "", "", "invalid user information"},
      {"http:///x", "", "", "", "", "missing host"},
      // RFC 3986: an empty port is the scheme's default.
      {"http://example.com:/", "example.com", "80", "example.com", "/", ""},
      {"https://[::1]:/x", "::1", "443", "[::1]", "/x", ""},
      // One reading of the authority: a colon outside brackets, unbalanced brackets and text
      // after "]" are refused, not split at the last colon.
      {"http://::1:64506/cmd", "", "", "", "", "too many colons"},
      {"http://2001:db8::1/", "", "", "", "", "too many colons"},
      {"http://example.com:80:90/", "", "", "", "", "too many colons"},
      {"http://[::1/", "", "", "", "", "bad brackets"},
      {"http://::1]/", "", "", "", "", "bad brackets"},
      {"http://[::1]x/", "", "", "", "", "unexpected text after \"]\""},
      {"http://[::1]]:80/", "", "", "", "", "unexpected text after \"]\""},
      {"http://[127.0.0.1]/", "", "", "", "", "brackets hold no IPv6 address"},
      {"http://[]/", "", "", "", "", "brackets hold no IPv6 address"},
      {"http://a[b]/", "", "", "", "", "bad brackets"},
      {"http://[::1]:8[0]/", "", "", "", "", "invalid port"},
      {"http://:80/", "", "", "", "", "missing host"},
  };
  for (const Case& c : cases) {
    HttpUrl u;
    const Error error = ParseHttpUrl(c.url, u);
    if (*c.error != 0) {
      EXPECT_NE(error.Text().find(c.error), std::string::npos) << c.url << ": " << error.Text();
      EXPECT_TRUE(error.Is(ErrorKind::kInvalidInput)) << c.url;
      continue;
    }
    ASSERT_TRUE(error.Ok()) << c.url << ": " << error.Text();
    EXPECT_EQ(u.host, c.host) << c.url;
    EXPECT_EQ(u.port, c.port) << c.url;
    EXPECT_EQ(u.authority, c.authority) << c.url;
    EXPECT_EQ(u.target, c.target) << c.url;
    EXPECT_EQ(u.tls, strncasecmp(c.url, "https://", 8) == 0) << c.url;
  }
}

TEST(ResolveReference, RedirectLocations) {
  struct Case {
    const char* base;
    const char* reference;
    const char* want;
  };
  const Case cases[] = {
      {"http://a/b/c/d?q", "https://x:1/y/../z?k#f", "https://x:1/z?k"},
      {"https://a/b/c/d?q", "//x/y", "https://x/y"},
      {"http://a:8/b/c/d?q", "/g/./h/../i", "http://a:8/g/i"},
      {"http://a/b/c/d?q", "g", "http://a/b/c/g"},
      {"http://a/b/c/d?q", "../../g", "http://a/g"},
      {"http://a/b/c/d?q", "../../../../g", "http://a/g"},
      {"http://a/b/c/d?q", "./", "http://a/b/c/"},
      {"http://a/b/c/d?q", "?y", "http://a/b/c/d?y"},
      {"http://a/b/c/d?q#f", "", "http://a/b/c/d?q"},
      {"http://a", "g", "http://a/g"},
      {"http://a/b", "g/..", "http://a/"},
      {"http://a/b/c", "mailto:x@y", "mailto:x@y"},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_TRUE(ResolveReference(c.base, c.reference, out).Ok()) << c.base << " + " << c.reference;
    EXPECT_EQ(out, c.want) << c.base << " + " << c.reference;
  }
  std::string out;
  const Error not_absolute = ResolveReference("/relative", "g", out);
  EXPECT_EQ(not_absolute.Text(), "url \"/relative\": not absolute");
  EXPECT_TRUE(not_absolute.Is(ErrorKind::kInvalidInput));
}

TEST(Headers, CanonicalNamesAndCaseFreeLookUp) {
  EXPECT_EQ(CanonicalHeaderKey("content-type"), "Content-Type");
  EXPECT_EQ(CanonicalHeaderKey("X-FORWARDED-FOR"), "X-Forwarded-For");
  EXPECT_EQ(CanonicalHeaderKey("bad name"), "bad name");
  Headers h;
  h.Add("x-real-ip", "1");
  h.Add("X-Real-IP", "2");
  h.Add("Accept", "*/*");
  EXPECT_EQ(h.Get("X-REAL-IP"), "1");
  EXPECT_EQ(h.Values("x-real-ip"), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(h.Fields()[0].first, "X-Real-Ip");
  h.Set("x-real-ip", "3");
  EXPECT_EQ(h.Values("X-Real-Ip"), (std::vector<std::string>{"3"}));
  h.Del("ACCEPT");
  EXPECT_FALSE(h.Has("Accept"));
  EXPECT_EQ(h.Get("Accept"), "");
}

}  // namespace
