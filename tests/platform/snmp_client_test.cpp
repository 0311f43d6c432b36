#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "platform/snmp/client.h"
#include "support/snmp_agent.h"

namespace snmp_client_test {
namespace {

using namespace std::chrono_literals;
using platform::snmp::Client;
using platform::snmp::ClientOptions;
using platform::snmp::Message;
using platform::snmp::VarBind;
using snmptest::FakeAgent;

constexpr const char* kOid = "1.3.6.1.4.1.46017.12.10.15.1.1.1.0";

ClientOptions Options(const std::string& addr, std::chrono::milliseconds timeout = 2s, int retries = 3) {
  return ClientOptions{.address = addr, .community = "kestov", .timeout = timeout, .retries = retries};
}

Client OpenClient(const std::string& addr, std::chrono::milliseconds timeout = 2s, int retries = 3) {
  Client client(Options(addr, timeout, retries));
  EXPECT_TRUE(client.Open().Ok());
  return client;
}

TEST(SnmpClient, DefaultsAreTheAgentOnLoopbackWithTwoSecondsAndThreeRetries) {
  const ClientOptions options;
  EXPECT_EQ(options.address, "127.0.0.1:161");
  EXPECT_EQ(options.timeout, 2s);
  EXPECT_EQ(options.retries, 3);
}

// Only the answer with the request's id, version, community and response type counts; the
// datagrams before it are dropped and the wait goes on.
TEST(SnmpClient, TakesOnlyTheMatchingAnswer) {
  FakeAgent agent([](const Message& req) {
    Message stale = req, other = req, request_type = req, v1 = req;
    stale.pdu.request_id = req.pdu.request_id - 1;
    other.community = "public";
    v1.version = 0;
    std::vector<std::string> out = {"not a message"};
    out.push_back(FakeAgent::Response(stale, {VarBind::OfText(kOid, "stale")}));
    out.push_back(FakeAgent::Response(other, {VarBind::OfText(kOid, "other community")}));
    out.push_back(FakeAgent::Response(v1, {VarBind::OfText(kOid, "version 1")}));
    std::string as_request;
    request_type.pdu.vars = {VarBind::OfText(kOid, "a request")};
    platform::snmp::Encode(request_type, as_request);
    out.push_back(as_request);
    out.push_back(FakeAgent::Response(req, {VarBind::OfText(kOid, "site-7"), VarBind::OfInt(kOid, -5)}));
    return out;
  });
  Client client = OpenClient(agent.Addr());
  std::vector<VarBind> vars;
  ASSERT_TRUE(client.Get({kOid}, vars).Ok());
  ASSERT_EQ(vars.size(), 2u);
  EXPECT_EQ(vars[0].Text(), "site-7");
  EXPECT_EQ(vars[1].Number(), "-5");
  EXPECT_EQ(agent.Requests(), 1);
}

TEST(SnmpClient, RetriesUntilTheAgentAnswers) {
  std::atomic<int> seen{0};
  FakeAgent agent([&](const Message& req) -> std::vector<std::string> {
    if (++seen <= 2) return {};  // the first two requests are lost
    return {FakeAgent::Response(req, {VarBind::OfText(kOid, "third time")})};
  });
  Client client = OpenClient(agent.Addr(), 300ms, 3);
  std::vector<VarBind> vars;
  ASSERT_TRUE(client.Get({kOid}, vars).Ok());
  ASSERT_EQ(vars.size(), 1u);
  EXPECT_EQ(vars[0].Text(), "third time");
  EXPECT_GE(agent.Requests(), 3);
}

// Each failure tells its cause in its text and its kind; a silent agent is a time-out after
// every attempt.
TEST(SnmpClient, FailuresAreErrorsOfTheirKind) {
  using platform::os::ErrorKind;
  FakeAgent silent([](const Message&) { return std::vector<std::string>{}; });
  Client mute = OpenClient(silent.Addr(), 50ms, 2);
  std::vector<VarBind> vars;
  const platform::os::Error timeout = mute.Get({kOid}, vars);
  EXPECT_EQ(silent.Requests(), 3);

  FakeAgent failing([](const Message& req) { return std::vector<std::string>{FakeAgent::Response(req, {}, 5)}; });
  Client gen_err = OpenClient(failing.Addr());

  // A port where nothing listens: the host refuses at once, every attempt, with no long wait.
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const sockaddr_in any = tcptest::Loopback(0);
  ::bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any);
  const uint16_t closed_port = tcptest::PortOf(fd);
  ::close(fd);
  Client refused = OpenClient("127.0.0.1:" + std::to_string(closed_port), 20s, 3);
  const auto start = std::chrono::steady_clock::now();
  const platform::os::Error unreachable = refused.Get({kOid}, vars);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);  // hang guard: not one full time-out
  EXPECT_TRUE(unreachable.Is(ErrorKind::kConnection)) << unreachable.Text();
  EXPECT_NE(unreachable.Text().find("Connection refused"), std::string::npos) << unreachable.Text();

  Client closed(Options(silent.Addr()));
  Client bad_oid = OpenClient(silent.Addr());
  struct Case {
    platform::os::Error err;
    ErrorKind kind;
    std::string text;
  };
  const Case cases[] = {
      {timeout, ErrorKind::kTimeout,
       "snmp: request timeout: no answer from " + silent.Addr() + " after 3 attempts"},
      {gen_err.Get({kOid}, vars), ErrorKind::kRefused,
       "snmp: " + failing.Addr() + " answered genErr (index 1)"},
      {closed.Get({kOid}, vars), ErrorKind::kConnection, "snmp: the client is not open"},
      {Client(Options("no-port")).Open(), ErrorKind::kInvalidInput, "snmp: address no-port: missing port"},
      {bad_oid.Get({"1.3.x"}, vars), ErrorKind::kInvalidInput, "snmp: bad object identifier \"1.3.x\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.err.Text(), c.text);
    EXPECT_EQ(c.err.Kind(), c.kind) << c.text;
  }
}

}  // namespace
}  // namespace snmp_client_test
