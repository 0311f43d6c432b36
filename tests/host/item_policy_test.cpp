// The item policy by origin: the types each door may touch by their declarations, by name,
// through "conf.type" and by what an id holds now; targets of clients and forwarders from remote
// managers, a missing one by its fallback; and the load path, which loads none of a batch with
// one refused item, whatever its shape, and tells every item so.
#include "host/plugs/item_policy.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>

#include "host/placeholders/placeholders.h"
#include "host/plugs/item_targets.h"
#include "host/plugs/plug_items.h"
#include "host/plugs/plug_registry.h"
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

std::string Item(const std::string& id, const std::string& type) {
  return R"({"id":")" + id + R"(","type":")" + type + R"("})";
}

// The host's own tests link no plug-in modules: fakes stand in, one for each kind of declaration,
// and clients whose peer settings have no fallback.
struct PolicyTypes {
  PolicyTypes() {
    hosttest::RegisterFake("policy.operator", utils::OperatorOnly());
    hosttest::RegisterFake("policy.outside", utils::ForOutsideDoors());
    hosttest::RegisterFake("aim.hostport",
                           utils::ForOutsideDoors({{"remoteaddr", utils::PeerForm::kHostPort, ""}}));
    hosttest::RegisterFake("aim.url", utils::ForOutsideDoors({{"url", utils::PeerForm::kUrl, ""},
                                                              {"do.url", utils::PeerForm::kUrl, ""}}));
    utils::RegisterCreate(
        "policy.undeclared", [](const utils::VariantList&) -> utils::Result<utils::ObjectRef> {
          return {std::make_shared<hosttest::FakePlug>(std::make_shared<hosttest::FakeStats>()), {}};
        });
  }
};

void RegisterPolicyTypes() { static const PolicyTypes types; }

// Origins x item types x what the id holds: an outside door may touch only the types declared
// for it, by name, through "conf.type" and by what the id holds; the configuration files anything.
TEST(ItemPolicy, OutsideDoorsTouchOnlyTheTypesDeclaredForThem) {
  RegisterPolicyTypes();
  struct Kind {
    const char* type;
    bool outside;  // may an outside door load it
  };
  const Kind kinds[] = {{"policy.operator", false},
                        {"policy.undeclared", false},
                        {"policy.outside", true},
                        {"NONE", true},
                        {"", true},
                        {"no.such.type", true},
                        {"POLICY.OPERATOR", true}};  // names no type: its load fails, below
  const Kind held[] = {
      {"", true}, {"policy.operator", false}, {"policy.undeclared", false}, {"policy.outside", true}};
  for (const Kind& h : held) {
    const std::string id = std::string("held-") + (h.type[0] ? h.type : "nothing");
    if (h.type[0] != 0) {
      ASSERT_FALSE(plgbase::PlgCheckReloadFromJSON(Json(Item(id, h.type))).err);
    }
    for (const Kind& k : kinds) {
      std::string expected;
      if (!k.outside) {
        expected = Restricted(k.type);
      } else if (!h.outside) {
        expected = Restricted(h.type);
      }
      for (const ItemOrigin origin : kOutsideOrigins) {
        SCOPED_TRACE(std::string(k.type) + " over " + id + " from origin " +
                     std::to_string(static_cast<int>(origin)));
        EXPECT_EQ(RefusalOf(origin, Item(id, k.type)), expected);
        // The load path falls back to "conf.type"; so does the policy.
        EXPECT_EQ(RefusalOf(origin, R"({"id":")" + id + R"(","conf":{"type":")" + k.type + R"("}})"),
                  expected);
      }
      // The configuration files are the operator's: anything goes.
      EXPECT_EQ(RefusalOf(ItemOrigin::kConfigFile, Item(id, k.type)), "");
    }
    ASSERT_FALSE(plgbase::PlgCheckReloadFromJSON(Json(Item(id, "NONE"))).err);
  }
  // A name in another case creates nothing: the load says so.
  const plgbase::PlugLoadResult variant = plgbase::ReloadPlgFromJSON(
      Json(Item("held-variant", "POLICY.OPERATOR")), ItemSource{ItemOrigin::kCmdMessage, nullptr});
  EXPECT_EQ(variant.err.Text(), "[POLICY.OPERATOR] is not registed!");
  EXPECT_EQ(plgbase::FindPluginByID("held-variant"), nullptr);
  // Without an id the load path skips the item, so there is nothing to refuse.
  EXPECT_EQ(RefusalOf(ItemOrigin::kSysCmd, R"({"type":"policy.operator","conf":{"cmd-line":"id"}})"), "");
}

// A missing peer setting is judged by the target its type falls back to.
TEST(ItemPolicy, APeerSettingLeftOutIsJudgedByItsFallback) {
  static const auto stats = hosttest::RegisterFake(
      "policy.poller", utils::ForOutsideDoors({{"agent", utils::PeerForm::kHostPort, "127.0.0.1:161"},
                                               {"report.url", utils::PeerForm::kUrl, ""}}));
  const std::string local = "[policy.poller]类型的插件不能由远程命令指向本机地址:127.0.0.1:161";
  for (const ItemOrigin origin : kRemoteOrigins) {
    EXPECT_EQ(RefusalOf(origin, R"({"id":"p","type":"policy.poller","conf":{"community":"guess1"}})"), local);
    EXPECT_EQ(RefusalOf(origin, R"({"id":"p","type":"policy.poller"})"), local);
    EXPECT_EQ(RefusalOf(origin, R"({"id":"p","type":"policy.poller","conf":{"agent":""}})"), local);
    EXPECT_EQ(RefusalOf(origin, R"({"id":"p","conf":{"type":"policy.poller"}})"), local);
    EXPECT_EQ(RefusalOf(origin, R"({"id":"p","type":"policy.poller","conf":{"agent":"192.0.2.7:161"}})"), "");
    EXPECT_EQ(RefusalOf(origin, R"({"id":"p","type":"policy.poller","conf":{"agent":"192.0.2.7:161",)"
                                R"("report":{"url":"http://127.0.0.1:8080/"}}})"),
              "[policy.poller]类型的插件不能由远程命令指向本机地址:http://127.0.0.1:8080/");
  }
  // The operator's door may aim it at the device itself, and so may the files.
  EXPECT_EQ(RefusalOf(ItemOrigin::kSysCmd, R"({"id":"p","type":"policy.poller"})"), "");
  EXPECT_EQ(RefusalOf(ItemOrigin::kConfigFile, R"({"id":"p","type":"policy.poller"})"), "");
  EXPECT_EQ(stats->created.load(), 0);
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
  const Target targets[] = {{"aim.hostport", "remoteaddr"}};
  const Target url_targets[] = {{"aim.url", "url"}};
  RegisterPolicyTypes();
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
    // A setting below the top of the configuration.
    EXPECT_EQ(RefusalOf(ItemOrigin::kWsRemoteCommand,
                        R"({"id":"t","type":"aim.url","conf":{"url":"ws://192.0.2.7/","do":{"url":")" + url +
                            R"("}}})"),
              "[aim.url]类型的插件不能由远程命令指向本机地址:" + url);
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
  EXPECT_EQ(unknown.rfind("[aim.hostport]类型的插件的目标地址无法确认:lookup no-such-host.invalid: ", 0), 0u)
      << unknown;
}

// Clients expand their targets from none to three times: a placeholder that becomes a path moves
// where the host ends, and each form is judged.
TEST(ItemPolicy, TargetsAreJudgedInEveryFormTheirPlaceholdersExpandTo) {
  RegisterPolicyTypes();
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
    for (const char* type : {"aim.url"}) {
      EXPECT_EQ(RefusalOf(ItemOrigin::kCmdMessage, item(type, url)),
                "[" + std::string(type) + "]类型的插件不能由远程命令指向本机地址:" + expanded)
          << url;
    }
  }
  EXPECT_EQ(RefusalOf(ItemOrigin::kCmdMessage, item("aim.url", "ws://192.0.2.77/ws/$$test.hop$$/$appuuid$")),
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
      {"http://example.com:/", "example.com"},
  };
  for (const auto& [target, host] : cases) {
    const auto got = plgbase::TargetHost(target);
    EXPECT_FALSE(got.err) << target << " " << got.err.Text();
    EXPECT_EQ(got.value, host) << target;
  }
  // Read as the clients read them: no form a client refuses gives a host to judge.
  for (const char* target : {"http://::1:64507/cmd", "http://2001:db8::1/", "http://example.com:80:90/",
                             "http://[::1/", "http://[::1]x/", "http://[127.0.0.1]/", "::1:80", "a]:80"}) {
    EXPECT_TRUE(plgbase::TargetHost(target).err) << target;
  }
}

class ItemBatches : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterPolicyTypes();
    static const auto stats = hosttest::RegisterFake("batch.sink", utils::ForOutsideDoors());
    stats_ = stats;
  }
  void TearDown() override {
    for (const char* id : {"batch-a", "batch-b", "batch-c"})
      plgbase::PlgCheckReloadFromJSON(Json(R"({"id":")" + std::string(id) + R"(","type":"NONE"})"));
  }
  bool Loaded(const char* id) const { return plgbase::FindPluginByID(id) != nullptr; }
  std::shared_ptr<hosttest::FakeStats> stats_;
};

TEST_F(ItemBatches, OneRefusedItemLoadsNoneOfItsBatchWhateverTheShapeAndEveryItemHearsOfIt) {
  const int created = stats_->created.load();
  const std::string good = R"({"id":"batch-a","type":"batch.sink"})";
  const std::string bad = R"({"id":"batch-b","type":"policy.operator","conf":{"cmd-line":"id"}})";
  const std::string refusal =
      "nothing of the batch was loaded: [batch-b] was refused: " + Restricted("policy.operator");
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
    // Each item of the batch is answered, in order: none is left for a silence read as a load.
    std::vector<std::pair<std::string, std::string>> seen;
    plgbase::LoadItems(
        {Json(good), Json(bad), Json(R"({"id":"batch-c","type":"no.such.type"})")}, source,
        [&](const utils::ObjectRef& obj, const SuperValue& item, int code, const utils::Error& err) {
          EXPECT_EQ(obj, nullptr);
          EXPECT_EQ(code, plgbase::kCodeConfigFailed);
          seen.emplace_back(item.AsString("id"), err.Text());
          return true;
        });
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"batch-a", "[batch-a] not loaded: " + refusal},
        {"batch-b", refusal},
        {"batch-c", "[batch-c] not loaded: " + refusal}};
    EXPECT_EQ(seen, expected);
  }
  EXPECT_EQ(stats_->created.load(), created);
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
  static const auto client = hosttest::RegisterFake("client.sink", utils::ForOutsideDoors());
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
          Json(R"([{"id":"batch-a","type":"batch.sink"},{"id":"batch-b","type":"policy.outside"}])"), ws)
          .err.Text(),
      "nothing of the batch was loaded: [batch-b] was refused: remote commands may not load the type "
      "[policy.outside]");
  EXPECT_FALSE(Loaded("batch-a"));
  EXPECT_TRUE(plgbase::ReloadPlgFromJSON(Json(R"({"id":"batch-a","type":"batch.sink"})"), ws).err.Ok());
  EXPECT_TRUE(Loaded("batch-a"));
  // A plug-in of a type outside the list is out of reach by its id.
  static const auto other = hosttest::RegisterFake("other.sink", utils::ForOutsideDoors());
  ASSERT_TRUE(plgbase::PlgCheckReloadFromJSON(Json(R"({"id":"batch-b","type":"other.sink"})")).err.Ok());
  EXPECT_EQ(
      plgbase::ReloadPlgFromJSON(Json(R"({"id":"batch-b","type":"NONE"})"), ws).err.Text(),
      "nothing of the batch was loaded: [batch-b] was refused: remote commands may not change [batch-b] of "
      "the type [other.sink]");
  EXPECT_TRUE(Loaded("batch-b"));
}

}  // namespace
