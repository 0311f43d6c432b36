// The GNSS device-status plug-in against a fake agent: what a poll puts in the record for each
// kind of answer, a GET that fails halfway, the settings, the faces and the release.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app_logger_scope.h"
#include "host/facts/app_identity.h"
#include "host/plugs/item_policy.h"
#include "host/plugs/plug_change_log.h"
#include "plugin_fixture.h"
#include "plugins/device/plg_tarq_snmp.h"
#include "support/eventually.h"
#include "support/snmp_agent.h"

namespace plugtest {
namespace {

using platform::snmp::Message;
using platform::snmp::VarBind;
using snmptest::FakeAgent;
using tarq::PlgTarqSnmp;

constexpr const char* kPrefix = "1.3.6.1.4.1.46017.12.10.15.1.";

// "<group>.<item>" of a request for one of the receiver's objects.
std::string Item(const Message& req) {
  const std::string oid = req.pdu.vars.empty() ? "" : req.pdu.vars[0].oid;
  if (oid.rfind(kPrefix, 0) != 0) return "";
  std::string rest = oid.substr(std::string(kPrefix).size());
  return rest.substr(0, rest.size() - 2);  // without ".0"
}

// The record's members in order, as name=text.
std::vector<std::string> Members(const SuperValue& record) {
  std::vector<std::string> out;
  record.Range([&](std::string_view key, const SuperValue& v) {
    out.push_back(std::string(key) + "=" + (v.IsString() ? v.String() : "(not a string)"));
    return true;
  });
  return out;
}

class GnssSnmpPlugin : public ::testing::Test {
 protected:
  void SetUp() override { InitModules(); }
  void TearDown() override { Unload({id}); }
  std::shared_ptr<PlgTarqSnmp> LoadPlug(const std::string& conf) {
    Load(id, "gnss.tarq.snmp", conf);
    return Find<PlgTarqSnmp>(id);
  }
  SuperValue PollOnce(PlgTarqSnmp& plug) {
    SuperValue record = SuperValue::NewObject();
    plug.Poll(record);
    return record;
  }

  const std::string id = Name("gnss");
};

TEST_F(GnssSnmpPlugin, RecordHoldsEveryFieldAfterPlugidAndUuidInItsOrder) {
  FakeAgent agent([](const Message& req) {
    const std::string item = Item(req);
    const std::string oid = req.pdu.vars.at(0).oid;
    std::vector<VarBind> vars = {VarBind::OfText(oid, "text " + item)};
    if (item == "1.2") vars = {VarBind::OfUnsigned(oid, platform::snmp::kTimeTicks, 360000)};
    if (item == "1.3") vars = {VarBind::OfUnsigned(oid, platform::snmp::kCounter32, 4294967295u)};
    if (item == "1.4") vars = {VarBind::OfUnsigned(oid, platform::snmp::kGauge32, 51200)};
    if (item == "1.7") vars = {VarBind::OfInt(oid, -5)};
    if (item == "2.8") vars = {VarBind::OfNull(oid)};
    if (item == "2.9") vars = {VarBind::OfRaw(oid, platform::snmp::kNoSuchInstance, "")};
    if (item == "2.6") vars = {VarBind::OfText(oid, "天线 choke-ring")};
    return std::vector<std::string>{FakeAgent::Response(req, vars)};
  });
  const auto plug = LoadPlug(R"({"snmp-addr":")" + agent.Addr() + R"("})");
  ASSERT_NE(plug, nullptr);
  const SuperValue record = PollOnce(*plug);
  EXPECT_EQ(agent.Requests(), 18);
  const std::vector<std::string> expected = {
      "plugid=" + id,
      "uuid=" + PrjConf::AppUUID(),
      "devicetype=text 2.1",
      "devicenum=text 2.2",
      "firmwarever=text 2.3",
      "boradtype=text 2.4",
      "boradfirmwarever=text 2.5",
      "antennatype=天线 choke-ring",
      "lat=text 2.7",
      "lng=<nil>",
      "hgt=<nil>",
      "sitenum=text 1.1",
      "onlinetime=360000",
      "satnum=4294967295",
      "memfree=51200",
      "batterynum=text 1.5",
      "batterychagre=text 1.6",
      "temperature=-5",
      "batteryvoltage=text 1.8",
  };
  EXPECT_EQ(Members(record), expected);
}

// A GET that fails ends the poll without any device member; what it read stays in the fields,
// so a later poll whose answers leave those objects out still carries them.
TEST_F(GnssSnmpPlugin, AFailedGetLeavesTheRecordWithoutDeviceKeysAndKeepsWhatWasRead) {
  std::atomic<int> poll{1};
  FakeAgent agent([&](const Message& req) {
    const std::string item = Item(req);
    const std::string oid = req.pdu.vars.at(0).oid;
    if (poll == 1 && item == "2.3") return std::vector<std::string>{FakeAgent::Response(req, {}, 5)};
    if (poll == 2 && item[0] == '1') return std::vector<std::string>{FakeAgent::Response(req, {})};
    return std::vector<std::string>{FakeAgent::Response(req, {VarBind::OfText(oid, "poll" + std::to_string(poll) + " " + item)})};
  });
  const auto plug = LoadPlug(R"({"snmp-addr":")" + agent.Addr() + R"("})");
  ASSERT_NE(plug, nullptr);
  SuperValue first = SuperValue::NewObject();
  first.SetKeyString("from-template", "kept");
  plug->Poll(first);
  EXPECT_EQ(Members(first), std::vector<std::string>{"from-template=kept"});
  EXPECT_EQ(agent.Requests(), 12);  // group 1, then 2.1 to 2.3

  poll = 2;
  const SuperValue second = PollOnce(*plug);
  EXPECT_EQ(second.AsString("sitenum"), "poll1 1.1");
  EXPECT_EQ(second.AsString("batteryvoltage"), "poll1 1.8");
  EXPECT_EQ(second.AsString("devicetype"), "poll2 2.1");
  EXPECT_EQ(second.AsString("firmwarever"), "poll2 2.3");
  EXPECT_EQ(second.AsString("hgt"), "poll2 2.9");
}

TEST_F(GnssSnmpPlugin, AnAgentThatIsNotThereGivesARecordWithoutDeviceKeys) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const sockaddr_in any = tcptest::Loopback(0);
  ::bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any);
  const uint16_t port = tcptest::PortOf(fd);
  ::close(fd);
  const auto plug = LoadPlug(R"({"snmp-addr":"127.0.0.1:)" + std::to_string(port) + R"("})");
  ASSERT_NE(plug, nullptr);
  EXPECT_TRUE(Members(PollOnce(*plug)).empty());
}

TEST_F(GnssSnmpPlugin, CommunityAndAgentAreSettings) {
  std::mutex mu;
  std::vector<std::string> communities;
  FakeAgent agent([&](const Message& req) {
    std::lock_guard lock(mu);
    communities.push_back(req.community);
    return std::vector<std::string>{FakeAgent::Response(req, {VarBind::OfText(req.pdu.vars.at(0).oid, "x")})};
  });
  const auto plug = LoadPlug(R"({"snmp-addr":")" + agent.Addr() + R"("})");
  ASSERT_NE(plug, nullptr);
  PollOnce(*plug);
  Load(id, "gnss.tarq.snmp", R"({"snmp-community":"r34d0nly"})");  // the agent stays
  PollOnce(*plug);
  {
    std::lock_guard lock(mu);
    ASSERT_EQ(communities.size(), 36u);
    EXPECT_EQ(communities.front(), tarq::kDefaultCommunity);
    EXPECT_EQ(communities.back(), "r34d0nly");
  }
  // The change log shows the configuration with the community masked.
  SuperValue log = SuperValue::NewArray();
  ASSERT_GT(plgbase::GetPlgChangedData(log, id), 0);
  const std::string text = log.AsJSONBytes(true);
  EXPECT_EQ(text.find("r34d0nly"), std::string::npos) << text;

  const plgbase::PlugLoadResult bad = plgbase::innerPlgCheckReloadConf(id, "gnss.tarq.snmp", Json(R"({"snmp-addr":"nope"})"));
  EXPECT_EQ(bad.err.Text(), "snmp-addr: address nope: missing port");
}

// The default agent is this machine's: a poller that a remote manager made polls it never, one
// of the operator's does. The agent stand-in needs the default port (root, and no snmpd on it).
TEST_F(GnssSnmpPlugin, ThePollerOfARemoteManagerNeverReachesTheDefaultAgentOnThisMachine) {
  FakeAgent agent(
      [](const Message& req) {
        return std::vector<std::string>{
            FakeAgent::Response(req, {VarBind::OfText(req.pdu.vars.at(0).oid, "x")})};
      },
      161);
  if (!agent.Bound()) GTEST_SKIP() << "127.0.0.1:161 cannot be had here";
  ASSERT_EQ(agent.Addr(), tarq::kDefaultAgentAddr);
  std::shared_ptr<PlgTarqSnmp> remote;
  {
    const plgbase::LoadOriginScope load(plgbase::ItemOrigin::kCmdMessage);
    remote = LoadPlug(R"({"snmp-community":"guess1"})");
  }
  ASSERT_NE(remote, nullptr);
  // Configured later by the operator without an agent: the default stays out of reach.
  Load(id, "gnss.tarq.snmp", R"({"snmp-community":"public"})");
  EXPECT_TRUE(Members(PollOnce(*remote)).empty());
  EXPECT_EQ(agent.Requests(), 0);
  Unload({id});
  const auto operators = LoadPlug(R"({"snmp-community":"public"})");
  ASSERT_NE(operators, nullptr);
  EXPECT_FALSE(Members(PollOnce(*operators)).empty());
  EXPECT_EQ(agent.Requests(), 18);
}

TEST_F(GnssSnmpPlugin, NotifyReleaseAndDispatch) {
  const auto plug = LoadPlug(R"({"status-o":{"id":"nobody","interval":3600}})");
  ASSERT_NE(plug, nullptr);
  EXPECT_EQ(plug->OnObjectNotify({}, 2, Variant(std::string("{}"))).err.Text(), "非法的JSON配置");
  EXPECT_TRUE(plug->OnObjectNotify({}, 2, Json("{}")).err.Ok());
  EXPECT_TRUE(plug->DispatchData("any", {}, Variant(std::string("ignored")), {}).Ok());
  ASSERT_NE(plug->StatusOutputEx(), nullptr);
  EXPECT_NE(plug->OutputEx(), nullptr);  // made even without an "output" section

  EXPECT_TRUE(plug->OnObjectNotify({}, 1, {}).err.Ok());
  EXPECT_TRUE(plug->IsRelease());
  EXPECT_EQ(plug->DispatchData("any", {}, Variant(std::string("late")), {}).Text(), "插件已经被释放!");
  EXPECT_EQ(plug->StatusOutputEx(), nullptr);  // the polling ends with the status channel
}

TEST_F(GnssSnmpPlugin, StatusFace) {
  const auto plug = LoadPlug("{}");
  ASSERT_NE(plug, nullptr);
  const auto status = [&](const std::string& query) { return StatusReply(*plug, query); };
  const auto page = status("");
  EXPECT_EQ(page.body(), "<div><a href=\"/plug/" + plug->GetPlugID() + "/status?type=99\">status</a></div>");
  EXPECT_NE(page.headers().Get("Content-Type").find("text/html"), std::string::npos);
  EXPECT_NE(status("type=99").body().find("no poll yet"), std::string::npos) << status("type=99").body();
  EXPECT_EQ(status("type=1").body(), "");
  EXPECT_EQ(status("type=7").body(), page.body());
}

// The status face tells the last poll's agent, time and outcome with the values: an agent that
// answers, one that holds none of the receiver's objects (logged once, until it answers again)
// and one that is not there are three different pages.
TEST_F(GnssSnmpPlugin, TheStatusFaceShowsTheLastPollAndItsOutcome) {
  std::atomic<bool> answer{false};
  FakeAgent agent([&](const Message& req) {
    const std::string oid = req.pdu.vars.at(0).oid;
    if (!answer) return std::vector<std::string>{FakeAgent::Response(req, {VarBind::OfRaw(oid, platform::snmp::kNoSuchObject, "")})};
    return std::vector<std::string>{FakeAgent::Response(req, {VarBind::OfText(oid, "v" + Item(req))})};
  });
  const auto plug = LoadPlug(R"({"snmp-addr":")" + agent.Addr() + R"("})");
  ASSERT_NE(plug, nullptr);
  const auto page = [&] { return StatusReply(*plug, "type=99").body(); };
  const AppLoggerScope log;
  const std::string warning = "SNMP agent " + agent.Addr() + " holds none of the receiver's objects";
  // The warnings logged so far, waiting (the logger writes on its own thread) until want are.
  const auto warnings = [&](size_t want) {
    size_t n = 0;
    testsupport::Eventually([&] {
      n = 0;
      for (const std::string& m : log.Messages("STATE")) n += m.find(warning) != std::string::npos;
      return n >= want;
    });
    return n;
  };
  PollOnce(*plug);
  PollOnce(*plug);
  const std::string none = page();
  EXPECT_NE(none.find(agent.Addr()), std::string::npos) << none;
  EXPECT_NE(none.find("the agent holds none of the receiver"), std::string::npos) << none;
  EXPECT_EQ(warnings(1), 1u);

  answer = true;
  PollOnce(*plug);
  const std::string ok = page();
  EXPECT_NE(ok.find("ok"), std::string::npos) << ok;
  EXPECT_NE(ok.find("v2.3"), std::string::npos) << ok;  // firmwarever
  answer = false;
  PollOnce(*plug);
  PollOnce(*plug);
  EXPECT_EQ(warnings(2), 2u);  // found none again after it answered, once

  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const sockaddr_in any = tcptest::Loopback(0);
  ::bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any);
  const std::string silent = "127.0.0.1:" + std::to_string(tcptest::PortOf(fd));
  ::close(fd);
  Load(id, "gnss.tarq.snmp", R"({"snmp-addr":")" + silent + R"("})");
  PollOnce(*plug);
  const std::string failed = page();
  EXPECT_NE(failed.find(silent), std::string::npos) << failed;
  EXPECT_NE(failed.find("1.3.6.1.4.1.46017.12.10.15.1.1.1.0: "), std::string::npos) << failed;
}

}  // namespace
}  // namespace plugtest
