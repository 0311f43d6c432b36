// The item policy by origin: restricted types by name, through "conf.type" and by what an id
// holds now; targets of clients and forwarders from remote managers; and the load path, which
// loads none of a batch with one refused item, whatever its shape.
#include "host/item_policy.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>

#include "host/item_targets.h"
#include "host/placeholders.h"
#include "host/plug_items.h"
#include "host/plug_registry.h"
#include "host_fixture.h"
#include "support/sv_json.h"

namespace {

using plgbase::ItemOrigin;
using plgbase::ItemSource;
using wrapper::SuperValue;

using testsupport::Json;

constexpr ItemOrigin kOutsideOrigins[] = {ItemOrigin::kSysCmd, ItemOrigin::kCmdMessage,
                                          ItemOrigin::kFetchedDocument, ItemOrigin::kWsRemoteCommand};
constexpr ItemOrigin kRemoteOrigins[] = {ItemOrigin::kCmdMessage, ItemOrigin::kFetchedDocument,
                                         ItemOrigin::kWsRemoteCommand};

std::string RefusalOf(ItemOrigin origin, std::string_view item) {
  return plgbase::CheckItem(ItemSource{origin, nullptr}, Json(item)).Text();
}

std::string Restricted(const std::string& type) { return "[" + type + "]类型的插件不能由命令消息配置"; }

TEST(ItemPolicy, RestrictedTypesAtEveryOutsideDoor) {
  const char* restricted[] = {"core.shellrunner",
                              "core.shellrunner.v0",
                              "net.http.cmd.clt",
                              "core.http.cmd.clt",
                              "core.http.cmd.wsclt",
                              "plg.fileloader",
                              "net.http.fileupload",
                              "http.cmd.upload",
                              "core.sflogger.filelogger",
                              "core.sflogger.filelogger.v0",
                              "core.fatal.log",
                              "core.fatal.log.v0",
                              "db.base",
                              "db.datasource",
                              "db.helper",
                              "net.http.filesvr",
                              "http.cmd.filesvr",
                              "core.shell.filelist.v0",
                              "net.http.plgctrl",
                              "core.sflogger.netlogger"};
  for (const char* type : restricted) {
    EXPECT_TRUE(plgbase::IsOutsideRestrictedType(type)) << type;
    for (const ItemOrigin origin : kOutsideOrigins) {
      EXPECT_EQ(RefusalOf(origin, R"({"id":"x","type":")" + std::string(type) + R"("})"), Restricted(type));
      // The load path falls back to "conf.type"; so does the policy.
      EXPECT_EQ(RefusalOf(origin, R"({"id":"x","conf":{"type":")" + std::string(type) + R"("}})"),
                Restricted(type));
    }
    // The configuration files are the operator's: anything goes.
    EXPECT_EQ(RefusalOf(ItemOrigin::kConfigFile, R"({"id":"x","type":")" + std::string(type) + R"("})"), "");
  }
  // Types that only move data, relays, near-misses of restricted names, and the empty type.
  for (const char* type :
       {"core.iochannel", "core.subscriber", "net.tcpsvr", "comm.tcpsvr", "comm.tcpclt", "http.cmd.wssvr",
        "core.cmd", "NONE", "", "core.shellrunner ", "Core.ShellRunner"}) {
    EXPECT_FALSE(plgbase::IsOutsideRestrictedType(type)) << type;
  }
  // Without an id the load path skips the item, so there is nothing to refuse.
  EXPECT_EQ(RefusalOf(ItemOrigin::kSysCmd, R"({"type":"core.shellrunner","conf":{"cmd-line":"id"}})"), "");
}

TEST(ItemPolicy, AnIdHoldingARestrictedPluginIsOutOfReach) {
  // The host's own tests link no plug-in modules: a fake stands in under a restricted name.
  static const auto stats = hosttest::RegisterFake("core.fatal.log");
  const std::string id = "outside-held";
  ASSERT_FALSE(
      plgbase::PlgCheckReloadFromJSON(Json(R"({"id":")" + id + R"(","type":"core.fatal.log"})")).err);
  for (const ItemOrigin origin : kOutsideOrigins) {
    for (const char* type : {"NONE", "", "core.iochannel"}) {
      EXPECT_EQ(RefusalOf(origin, R"({"id":")" + id + R"(","type":")" + type + R"("})"),
                Restricted("core.fatal.log"))
          << type;
    }
    EXPECT_EQ(RefusalOf(origin, R"({"id":"outside-free","type":"NONE"})"), "");
  }
  ASSERT_FALSE(plgbase::PlgCheckReloadFromJSON(Json(R"({"id":")" + id + R"(","type":"NONE"})")).err);
  EXPECT_EQ(RefusalOf(ItemOrigin::kSysCmd, R"({"id":")" + id + R"(","type":"NONE"})"), "");
}

// An address of this machine that is not a loopback one; "" when it has none.
std::string OwnAddress() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return "";
  std::string found;
  for (const ifaddrs* a = list; a != nullptr && found.empty(); a = a->ifa_next) {
    if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
    if (std::string_view(text).substr(0, 4) != "127.") found = text;
  }
  freeifaddrs(list);
  return found;
}

TEST(ItemPolicy, RemoteManagersMayNotAimClientsAndForwardersAtThisMachine) {
  struct Target {
    const char* type;
    const char* key;
  };
  const Target targets[] = {
      {"comm.tcpclt", "remoteaddr"}, {"comm.proxy.tcp", "backend"}, {"gnss.tarq.snmp", "snmp-addr"}};
  const Target url_targets[] = {{"net.wsclt.ex", "url"},       {"net.wsclt.test", "url"},
                                {"core.http.wsclt", "url"},    {"http.wsclt", "url"},
                                {"net.http.cache.clt", "url"}, {"core.http.cache.clt", "url"},
                                {"net.http.clt.notify", "url"}};
  std::vector<std::string> local = {"127.0.0.1:8080",       "localhost:2101", "127.1.2.3:80", "[::1]:80",
                                    "0.0.0.0:80",           ":2101",          "127.1:80",     "0x7f000001:80",
                                    "[::ffff:127.0.0.1]:1", "[::]:1",         "LOCALHOST:1",  "localhost"};
  if (const std::string own = OwnAddress(); !own.empty()) local.push_back(own + ":9");
  const auto item = [](const Target& t, const std::string& target) {
    return R"({"id":"t","type":")" + std::string(t.type) + R"(","conf":{")" + t.key + R"(":")" + target +
           R"("}})";
  };
  for (const std::string& addr : local) {
    for (const Target& t : targets) {
      for (const ItemOrigin origin : kRemoteOrigins) {
        EXPECT_EQ(RefusalOf(origin, item(t, addr)),
                  "[" + std::string(t.type) + "]类型的插件不能由远程命令指向本机地址:" + addr);
      }
      // The operator's own door may aim them at the device itself.
      EXPECT_EQ(RefusalOf(ItemOrigin::kSysCmd, item(t, addr)), "");
    }
    const std::string url = "ws://user:pw@" + addr + "/path?x=1";
    for (const Target& t : url_targets) {
      EXPECT_EQ(RefusalOf(ItemOrigin::kFetchedDocument, item(t, url)),
                "[" + std::string(t.type) + "]类型的插件不能由远程命令指向本机地址:" + url);
    }
    // The load-test client also dials the URL of the run its configuration starts.
    EXPECT_EQ(RefusalOf(ItemOrigin::kWsRemoteCommand,
                        R"({"id":"t","type":"net.wsclt.test","conf":{"url":"ws://192.0.2.7/","do":{"url":")" + url +
                            R"("}}})"),
              "[net.wsclt.test]类型的插件不能由远程命令指向本机地址:" + url);
  }
  // Remote addresses (a documentation range: resolved, never contacted), and no target at all.
  for (const Target& t : targets) {
    EXPECT_EQ(RefusalOf(ItemOrigin::kWsRemoteCommand, item(t, "192.0.2.7:2101")), "");
    EXPECT_EQ(RefusalOf(ItemOrigin::kWsRemoteCommand, item(t, "")), "");
    EXPECT_EQ(
        RefusalOf(ItemOrigin::kWsRemoteCommand, R"({"id":"t","type":")" + std::string(t.type) + R"("})"), "");
  }
  EXPECT_EQ(RefusalOf(ItemOrigin::kCmdMessage, item(url_targets[0], "wss://192.0.2.7/ws")), "");
  // A name that does not resolve is not known to be remote.
  const std::string unknown =
      RefusalOf(ItemOrigin::kCmdMessage, item(targets[0], "no-such-host.invalid:2101"));
  EXPECT_EQ(unknown.rfind("[comm.tcpclt]类型的插件的目标地址无法确认:lookup no-such-host.invalid: ", 0), 0u)
      << unknown;
}

// Clients expand their targets from none to three times: a placeholder that becomes a path moves
// where the host ends, and each form is judged.
TEST(ItemPolicy, TargetsAreJudgedInEveryFormTheirPlaceholdersExpandTo) {
  plgbase::StoreFactoryVarText(plgbase::kVarConfigFile, "/etc/plghost/app.config.json");
  plgbase::StoreFactoryVarText("test.hop", "$$test.path$$");
  plgbase::StoreFactoryVarText("test.path", "/a/path");
  const auto item = [](const std::string& type, const std::string& url) {
    return R"({"id":"t","type":")" + type + R"(","conf":{"url":")" + url + R"("}})";
  };
  const std::pair<std::string, std::string> cases[] = {
      {"http://127.0.0.1:9$$startup.config-file$$@192.0.2.77/",
       "http://127.0.0.1:9/etc/plghost/app.config.json@192.0.2.77/"},
      {"http://127.0.0.1:9$configfile$@192.0.2.77/",
       "http://127.0.0.1:9/etc/plghost/app.config.json@192.0.2.77/"},
      {"http://127.0.0.1:9$$test.hop$$@192.0.2.77/", "http://127.0.0.1:9/a/path@192.0.2.77/"},
  };
  for (const auto& [url, expanded] : cases) {
    for (const char* type : {"net.http.cache.clt", "net.http.clt.notify", "net.wsclt.ex"}) {
      EXPECT_EQ(RefusalOf(ItemOrigin::kCmdMessage, item(type, url)),
                "[" + std::string(type) + "]类型的插件不能由远程命令指向本机地址:" + expanded)
          << url;
    }
  }
  EXPECT_EQ(
      RefusalOf(ItemOrigin::kCmdMessage, item("net.wsclt.ex", "ws://192.0.2.77/ws/$$test.hop$$/$appuuid$")),
      "");
}

TEST(ItemPolicy, TargetHosts) {
  const std::pair<const char*, const char*> cases[] = {
      {"127.0.0.1:80", "127.0.0.1"},
      {"[::1]:80", "::1"},
      {"host", "host"},
      {"[::1]", "::1"},
      {":2101", ""},
      {"ws://a:b@host:9/x@y", "host"},
      {"http://[fe80::1]:8/p", "fe80::1"},
      {"wss://host?q=a@b", "host"},
      {"ws://user@:80/", ""},
      {"http://host#frag", "host"},
  };
  for (const auto& [target, host] : cases) EXPECT_EQ(plgbase::TargetHost(target), host) << target;
}

class ItemBatches : public ::testing::Test {
 protected:
  void SetUp() override { stats_ = hosttest::RegisterFake("batch.sink"); }
  void TearDown() override {
    for (const char* id : {"batch-a", "batch-b"})
      plgbase::PlgCheckReloadFromJSON(Json(R"({"id":")" + std::string(id) + R"(","type":"NONE"})"));
  }
  bool Loaded(const char* id) const { return plgbase::FindPluginByID(id) != nullptr; }
  std::shared_ptr<hosttest::FakeStats> stats_;
};

TEST_F(ItemBatches, OneRefusedItemLoadsNoneOfItsBatchWhateverTheShape) {
  const std::string good = R"({"id":"batch-a","type":"batch.sink"})";
  const std::string bad = R"({"id":"batch-b","type":"core.shellrunner","conf":{"cmd-line":"id"}})";
  const std::string refusal = Restricted("core.shellrunner");
  for (const ItemOrigin origin : kOutsideOrigins) {
    const ItemSource source{origin, nullptr};
    for (const std::string& doc : {"[" + good + "," + bad + "]", "[" + bad + "," + good + "]"}) {
      const plgbase::PlugLoadResult r = plgbase::ReloadPlgFromJSON(Json(doc), source);
      EXPECT_EQ(r.err.Text(), refusal) << doc;
      EXPECT_EQ(r.code, plgbase::kCodeConfigFailed);
    }
    EXPECT_EQ(plgbase::ReloadPlgFromJSON(Json(bad), source).err.Text(), refusal);
    for (const std::string& doc : {"[" + good + "," + bad + "]", R"({"list":[)" + good + "," + bad + "]}",
                                   R"({"list":{"one":)" + good + R"(,"two":)" + bad + "}}"}) {
      const plgbase::PlugListResult r = plgbase::ReloadPlgFromJSONList(Json(doc), source);
      EXPECT_EQ(r.err.Text(), refusal) << doc;
      EXPECT_EQ(r.count, 0) << doc;
    }
    int seen = 0;
    plgbase::LoadItems(
        {Json(good), Json(bad)}, source,
        [&](const utils::ObjectRef& obj, const SuperValue& item, int code, const utils::Error& err) {
          ++seen;
          EXPECT_EQ(obj, nullptr);
          EXPECT_EQ(item.AsString("id"), "batch-b");
          EXPECT_EQ(code, plgbase::kCodeConfigFailed);
          EXPECT_EQ(err.Text(), refusal);
          return true;
        });
    EXPECT_EQ(seen, 1);
  }
  EXPECT_EQ(stats_->created.load(), 0);
  EXPECT_FALSE(Loaded("batch-a"));
  // Without the refused item the batch loads, at every door.
  EXPECT_EQ(plgbase::ReloadPlgFromJSONList(Json(R"({"list":[)" + good + "]}"),
                                           ItemSource{ItemOrigin::kFetchedDocument, nullptr})
                .count,
            1);
  EXPECT_TRUE(Loaded("batch-a"));
}

// What the text of a target cannot show (a time of day it expands to, a later lookup, a redirect)
// is kept off this machine where the plug-in connects: it stores the scope of the load with it.
TEST_F(ItemBatches, APluginConfiguredByARemoteManagerMayReachOtherHostsOnly) {
  using platform::net::PeerScope;
  const std::pair<ItemOrigin, PeerScope> cases[] = {
      {ItemOrigin::kConfigFile, PeerScope::kAny},
      {ItemOrigin::kSysCmd, PeerScope::kAny},
      {ItemOrigin::kCmdMessage, PeerScope::kOtherHostsOnly},
      {ItemOrigin::kFetchedDocument, PeerScope::kOtherHostsOnly},
      {ItemOrigin::kWsRemoteCommand, PeerScope::kOtherHostsOnly},
  };
  static const auto client = hosttest::RegisterFake("client.sink");
  for (const auto& [origin, peers] : cases) {
    client->peers = origin == ItemOrigin::kConfigFile ? PeerScope::kOtherHostsOnly : PeerScope::kAny;
    const auto item = Json(R"({"id":"batch-a","type":"client.sink","conf":{"url":"ws://192.0.2.7/"}})");
    ASSERT_TRUE(plgbase::ReloadPlgFromJSON(item, {origin, nullptr}).err.Ok());
    EXPECT_EQ(client->peers.load(), peers) << static_cast<int>(origin);
  }
  EXPECT_EQ(plgbase::PeerScopeOfThisLoad(), PeerScope::kAny);  // outside a load
  {
    const plgbase::LoadOriginScope remote(ItemOrigin::kCmdMessage);
    {
      const plgbase::LoadOriginScope nested(ItemOrigin::kConfigFile);
      EXPECT_EQ(plgbase::PeerScopeOfThisLoad(), PeerScope::kAny);
    }
    EXPECT_EQ(plgbase::PeerScopeOfThisLoad(), PeerScope::kOtherHostsOnly);
  }
  EXPECT_EQ(plgbase::PeerScopeOfThisLoad(), PeerScope::kAny);
}

TEST_F(ItemBatches, ADoorsTypeListNarrowsThePolicy) {
  const ItemSource ws{ItemOrigin::kWsRemoteCommand, plgbase::ParseTypeList(" batch.sink ;NONE")};
  EXPECT_EQ(
      plgbase::ReloadPlgFromJSON(
          Json(R"([{"id":"batch-a","type":"batch.sink"},{"id":"batch-b","type":"core.iochannel"}])"), ws)
          .err.Text(),
      "remote commands may not load the type [core.iochannel]");
  EXPECT_FALSE(Loaded("batch-a"));
  EXPECT_TRUE(plgbase::ReloadPlgFromJSON(Json(R"({"id":"batch-a","type":"batch.sink"})"), ws).err.Ok());
  EXPECT_TRUE(Loaded("batch-a"));
  // A plug-in of a type outside the list is out of reach by its id.
  static const auto other = hosttest::RegisterFake("other.sink");
  ASSERT_TRUE(plgbase::PlgCheckReloadFromJSON(Json(R"({"id":"batch-b","type":"other.sink"})")).err.Ok());
  EXPECT_EQ(plgbase::ReloadPlgFromJSON(Json(R"({"id":"batch-b","type":"NONE"})"), ws).err.Text(),
            "remote commands may not change [batch-b] of the type [other.sink]");
  EXPECT_TRUE(Loaded("batch-b"));
}

}  // namespace
