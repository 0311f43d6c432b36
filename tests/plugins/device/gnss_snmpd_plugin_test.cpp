// The GNSS device-status plug-in polling Debian's snmpd on loopback (scripts/services.sh gives
// the receiver's objects fixed values) and publishing its record through the status channel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/facts/app_identity.h"
#include "plugins/plugin_fixture.h"
#include "support/service_env.h"

namespace plugtest {
namespace {

TEST(GnssSnmpdPlugin, PublishesTheReceiverStateAtEachStatusReport) {
  const auto env = testsupport::ServiceEnv("snmpd");
  if (!env.running) GTEST_SKIP() << env.reason;
  ASSERT_EQ(env.error, "");
  InitModules();
  const std::string sinkId = Name("sink"), id = Name("gnss");
  Load(sinkId, "test.sink");
  Load(id, "gnss.tarq.snmp",
       R"({"snmp-addr":")" + env.Get("SNMPD_ADDR") + R"(","snmp-community":")" + env.Get("SNMPD_COMMUNITY") +
           R"(","status-o":{"id":")" + sinkId + R"(","topic":"gnss/status","interval":1,"templ":"{\"site\":\"north\"}"}})");
  const SuperValue record = AwaitRecord(*Find<Sink>(sinkId), "gnss/status");
  ASSERT_TRUE(record);
  std::vector<std::pair<std::string, std::string>> members;
  record.Range([&](std::string_view key, const SuperValue& v) {
    EXPECT_TRUE(v.IsString()) << key;
    members.emplace_back(std::string(key), v.String());
    return true;
  });
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"site", "north"},
      {"plugid", id},
      {"uuid", PrjConf::AppUUID()},
      {"devicetype", "R12"},
      {"devicenum", "SN-0042"},
      {"firmwarever", "fw 1.2.3"},
      {"boradtype", "board-A"},
      {"boradfirmwarever", "bfw 4.5"},
      {"antennatype", "天线 choke-ring"},
      {"lat", "30.1234567"},
      {"lng", "120.7654321"},
      {"hgt", "15.25"},
      {"sitenum", "0731"},
      {"onlinetime", "360000"},
      {"satnum", "12"},
      {"memfree", "51200"},
      {"batterynum", "2"},
      {"batterychagre", "charging"},
      {"temperature", "-5"},
      {"batteryvoltage", "12.6"},
  };
  EXPECT_EQ(members, expected);
  Unload({id, sinkId});
}

}  // namespace
}  // namespace plugtest
