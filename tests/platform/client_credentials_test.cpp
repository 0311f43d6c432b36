// The user information of a URL goes out as Basic authorization, to that URL's scheme, host and
// port only: never across a redirect to another one.
#include <gtest/gtest.h>

#include <string>

#include "platform/http/client.h"
#include "support/http_stub.h"
#include "support/tls_peers.h"

namespace {

using platform::http::Client;
using platform::http::ClientReply;
using platform::http::Headers;
using testsupport::HttpStub;
using testsupport::TestPki;
using testsupport::TlsFront;

// http://<userinfo>@127.0.0.1:port<path> of the stub.
std::string WithUser(const HttpStub& stub, const std::string& userinfo, const std::string& path) {
  const std::string url = stub.Url(path);
  return url.substr(0, 7) + userinfo + "@" + url.substr(7);
}

TEST(ClientCredentials, UserInformationIsSentAsBasicAuthorization) {
  struct Case {
    const char* userinfo;
    const char* authorization;
  };
  const Case cases[] = {
      {"bob:pw", "Basic Ym9iOnB3"},
      {"us%40er:p%3Aw%20d", "Basic dXNAZXI6cDp3IGQ="},  // decoded: us@er, p:w d
      {"tok", "Basic dG9rOg=="},                        // a user alone
      {"bob:p@w", "Basic Ym9iOnBAdw=="},                // to the authority's last "@"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.userinfo);
    HttpStub stub;
    ClientReply reply;
    ASSERT_TRUE(Client().Get(WithUser(stub, c.userinfo, "/x?a=1"), reply).Ok());
    EXPECT_EQ(reply.status, 200);
    ASSERT_EQ(stub.Count(), 1u);
    EXPECT_EQ(stub.Got()[0].headers.Get("Authorization"), c.authorization);
    EXPECT_EQ(stub.Got()[0].headers.Get("Host"), stub.Url("").substr(7)) << "the Host header holds no user information";
    EXPECT_EQ(stub.Got()[0].target, "/x?a=1");
  }
  // The caller's own Authorization is kept; a POST carries the credentials too.
  HttpStub stub;
  Headers own;
  own.Set("Authorization", "Bearer mine");
  ClientReply reply;
  ASSERT_TRUE(Client().Get(WithUser(stub, "bob:pw", "/"), reply, own).Ok());
  ASSERT_TRUE(Client().Post(WithUser(stub, "bob:pw", "/p"), "text/plain", "body", reply).Ok());
  ASSERT_EQ(stub.Count(), 2u);
  EXPECT_EQ(stub.Got()[0].headers.Get("Authorization"), "Bearer mine");
  EXPECT_EQ(stub.Got()[1].headers.Get("Authorization"), "Basic Ym9iOnB3");
  EXPECT_EQ(stub.Got()[1].body, "body");
}

TEST(ClientCredentials, BadUserInformationIsRefusedBeforeAnythingIsSent) {
  HttpStub stub;
  ClientReply reply;
  const platform::os::Error error = Client().Get(WithUser(stub, "bob:p%zz", "/"), reply);
  EXPECT_NE(error.Text().find("invalid user information"), std::string::npos) << error.Text();
  EXPECT_TRUE(error.Is(platform::os::ErrorKind::kInvalidInput));
  EXPECT_EQ(stub.Count(), 0u);
}

// Credentials follow a redirect to the same scheme, host and port, and no other: not to another
// port, not to another name of the same server, not to https (a scheme of its own); a Location
// with user information of its own adds none.
TEST(ClientCredentials, CredentialsStayWithTheirSchemeHostAndPort) {
  HttpStub first, other;
  TlsFront front(TestPki::Get().good, other.Port());
  const std::string same_port_other_name = "http://localhost:" + first.Url("").substr(17) + "/named";
  struct Case {
    std::string location;
    HttpStub* lands;
    std::string authorization;  // what the second hop carries
  };
  const Case cases[] = {
      {"/same?n=1", &first, "Basic Ym9iOnB3"},
      {first.Url("/absolute"), &first, "Basic Ym9iOnB3"},
      {other.Url("/port"), &other, ""},
      {same_port_other_name, &first, ""},
      {front.Url("https", "/tls", "localhost"), &other, ""},
      {WithUser(other, "other:x", "/own"), &other, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    first.Script({{302, "", "", c.location}, {200, "done"}});
    other.Script({{200, "done"}});
    const size_t before = c.lands->Count();
    ClientReply reply;
    ASSERT_TRUE(Client().Get(WithUser(first, "bob:pw", "/start"), reply).Ok());
    EXPECT_EQ(reply.body, "done");
    ASSERT_EQ(c.lands->Count(), before + (c.lands == &first ? 2u : 1u));
    EXPECT_EQ(c.lands->Got().back().headers.Get("Authorization"), c.authorization);
    EXPECT_FALSE(c.lands->Got().back().headers.Has("Authorization") && c.authorization.empty());
  }
}

}  // namespace
