// Our SNMP client against Debian's snmpd on loopback (scripts/services.sh), cross-checked with
// snmpget.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/snmp/client.h"
#include "support/service_env.h"

namespace {

using namespace std::chrono_literals;
using platform::snmp::Client;
using platform::snmp::ClientOptions;
using platform::snmp::VarBind;

std::string Oid(int group, int item) {
  return "1.3.6.1.4.1.46017.12.10.15.1." + std::to_string(group) + "." + std::to_string(item) + ".0";
}

// The values scripts/services.sh gives the receiver's objects: texts, or numbers in decimal.
struct Fixed {
  int group, item;
  uint8_t type;
  const char* value;
};
const Fixed kFixed[] = {
    {1, 1, platform::snmp::kOctetString, "0731"},     {1, 2, platform::snmp::kTimeTicks, "360000"},
    {1, 3, platform::snmp::kCounter32, "12"},         {1, 4, platform::snmp::kGauge32, "51200"},
    {1, 5, platform::snmp::kInteger, "2"},            {1, 6, platform::snmp::kOctetString, "charging"},
    {1, 7, platform::snmp::kInteger, "-5"},           {1, 8, platform::snmp::kOctetString, "12.6"},
    {1, 9, platform::snmp::kOctetString, "kept nowhere"}, {2, 1, platform::snmp::kOctetString, "R12"},
    {2, 2, platform::snmp::kOctetString, "SN-0042"},  {2, 3, platform::snmp::kOctetString, "fw 1.2.3"},
    {2, 4, platform::snmp::kOctetString, "board-A"},  {2, 5, platform::snmp::kOctetString, "bfw 4.5"},
    {2, 6, platform::snmp::kOctetString, "天线 choke-ring"}, {2, 7, platform::snmp::kOctetString, "30.1234567"},
    {2, 8, platform::snmp::kOctetString, "120.7654321"}, {2, 9, platform::snmp::kOctetString, "15.25"},
};

std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    out += kDigits[static_cast<uint8_t>(c) >> 4];
    out += kDigits[static_cast<uint8_t>(c) & 0xf];
  }
  return out;
}

class SnmpdClient : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!env.running) GTEST_SKIP() << env.reason;
    ASSERT_EQ(env.error, "");
    ASSERT_NE(env.Get("SNMPD_ADDR"), "");
  }
  Client Open(const std::string& community, std::chrono::milliseconds timeout = 2s, int retries = 3) {
    Client client(ClientOptions{.address = env.Get("SNMPD_ADDR"), .community = community, .timeout = timeout,
                                .retries = retries});
    EXPECT_TRUE(client.Open().Ok());
    return client;
  }
  // snmpget's value of oid, strings as lower-case hex and numbers in decimal.
  std::string Snmpget(const std::string& oid) {
    const std::string dir = env.Get("SNMPD_PERSISTENT_DIR");
    const std::string cmd = "SNMP_PERSISTENT_DIR='" + dir + "' MIBS= MIBDIRS='" + dir + "' snmpget -v2c -c '" +
                            env.Get("SNMPD_COMMUNITY") + "' -On -Oqvtx " + env.Get("SNMPD_ADDR") + " " + oid +
                            " 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
    std::string out;
    char buf[256];
    while (pipe != nullptr && fgets(buf, sizeof buf, pipe.get()) != nullptr) out += buf;
    std::string value;
    for (const char c : out) {
      if (c != '"' && !std::isspace(static_cast<unsigned char>(c))) value += static_cast<char>(std::tolower(c));
    }
    return value;
  }

  const testsupport::ServiceVars env = testsupport::ServiceEnv("snmpd");
};

TEST_F(SnmpdClient, ReadsTheReceiverObjectsOneAtATimeAndTogether) {
  Client client = Open(env.Get("SNMPD_COMMUNITY"));
  std::vector<std::string> all;
  for (const Fixed& f : kFixed) {
    SCOPED_TRACE(Oid(f.group, f.item));
    std::vector<VarBind> vars;
    ASSERT_TRUE(client.Get({Oid(f.group, f.item)}, vars).Ok());
    ASSERT_EQ(vars.size(), 1u);
    EXPECT_EQ(vars[0].oid, Oid(f.group, f.item));
    EXPECT_EQ(vars[0].type, f.type);
    EXPECT_EQ(vars[0].Text().value_or(vars[0].Number().value_or("<none>")), f.value);
    all.push_back(Oid(f.group, f.item));
  }
  std::vector<VarBind> vars;
  ASSERT_TRUE(client.Get(all, vars).Ok());
  ASSERT_EQ(vars.size(), all.size());
  for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(vars[i].oid, all[i]);
}

TEST_F(SnmpdClient, AgreesWithSnmpget) {
  Client client = Open(env.Get("SNMPD_COMMUNITY"));
  for (const Fixed& f : kFixed) {
    std::vector<VarBind> vars;
    ASSERT_TRUE(client.Get({Oid(f.group, f.item)}, vars).Ok());
    ASSERT_EQ(vars.size(), 1u);
    const std::string ours = vars[0].Text() ? Hex(*vars[0].Text()) : vars[0].Number().value_or("");
    EXPECT_EQ(ours, Snmpget(Oid(f.group, f.item))) << Oid(f.group, f.item);
  }
}

TEST_F(SnmpdClient, MissingObjectsAndAWrongCommunity) {
  Client client = Open(env.Get("SNMPD_COMMUNITY"));
  std::vector<VarBind> vars;
  ASSERT_TRUE(client.Get({Oid(3, 1)}, vars).Ok());
  ASSERT_EQ(vars.size(), 1u);
  EXPECT_TRUE(vars[0].type == platform::snmp::kNoSuchObject || vars[0].type == platform::snmp::kNoSuchInstance)
      << int(vars[0].type);
  EXPECT_FALSE(vars[0].Text().has_value());
  EXPECT_FALSE(vars[0].Number().has_value());

  // The agent does not answer a community it does not know.
  Client stranger = Open("not-" + env.Get("SNMPD_COMMUNITY"), 200ms, 1);
  const platform::os::Error err = stranger.Get({Oid(1, 1)}, vars);
  EXPECT_TRUE(err.Is(platform::os::ErrorKind::kTimeout));
  EXPECT_EQ(err.Text(),
            "snmp: request timeout: no answer from " + env.Get("SNMPD_ADDR") + " after 2 attempts");
}

}  // namespace
