// The walk over the creator registry: every type the host registers declares who may load it and
// which of its settings name a peer or a listen address, and the item policy holds each
// declaration: a type that is the operator's is refused at every outside door, each peer setting
// of the others is judged when a remote manager aims it at this machine, and each listen setting
// when a remote manager names a port the operator did not allow. A new type or setting cannot
// skip it.
#include <gtest/gtest.h>

#include <string>

#include "foundation/registry/create_factory.h"
#include "host/plugs/item_policy.h"
#include "host/plugs/item_targets.h"
#include "host/plugs/plug_items.h"
#include "host/plugs/plug_registry.h"
#include "platform/net/socket.h"
#include "plugin_fixture.h"

namespace plugtest {
namespace creator_walk {

using plgbase::ItemOrigin;

constexpr ItemOrigin kOutside[] = {ItemOrigin::kSysCmd, ItemOrigin::kCmdMessage, ItemOrigin::kFetchedDocument,
                                   ItemOrigin::kWsRemoteCommand};
constexpr ItemOrigin kRemote[] = {ItemOrigin::kCmdMessage, ItemOrigin::kFetchedDocument,
                                  ItemOrigin::kWsRemoteCommand};

std::string RefusalOf(ItemOrigin origin, const std::string& item) {
  return plgbase::CheckItem(plgbase::ItemSource{origin, nullptr}, Json(item)).Text();
}

// A configuration holding value at the dotted path.
std::string ConfAt(const std::string& path, const std::string& value) {
  std::string open, close;
  for (size_t start = 0;;) {
    const size_t dot = path.find('.', start);
    open += "{\"" + path.substr(start, dot - start) + "\":";
    close += "}";
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return open + "\"" + value + "\"" + close;
}

TEST(CreatorRegistry, EveryTypeDeclaresWhoMayLoadItAndWhichOfItsSettingsNameAPeer) {
  InitModules();
  const utils::CreateFactory& registry = utils::DefaultCreateFactory();
  const std::vector<std::string> names = registry.Names();
  ASSERT_GT(names.size(), 30u);
  for (const std::string& type : names) {
    SCOPED_TRACE(type);
    const auto declared = registry.Declaration(type);
    ASSERT_NE(declared, nullptr) << type << " is registered without a declaration";
    const std::string id = "walk-" + type;
    const std::string bare = R"({"id":")" + id + R"(","type":")" + type + R"("})";
    EXPECT_EQ(RefusalOf(ItemOrigin::kConfigFile, bare), "");
    if (!declared->outside_doors) {
      for (const ItemOrigin origin : kOutside) {
        EXPECT_EQ(RefusalOf(origin, bare), "[" + type + "]类型的插件不能由命令消息配置");
      }
      // No outside door reaches the type, so no listen setting of it would ever be judged; its
      // peer settings are read at configuration (AddressesThatDoNotReadAreRefusedAtConfiguration).
      EXPECT_TRUE(declared->listens.empty());
      continue;
    }
    // No port is allowed to remote managers here (no -remote-listen-ports): each listen setting
    // is refused on every form of a local address, and open to "/sys/cmd".
    for (const utils::ListenSetting& listen : declared->listens) {
      SCOPED_TRACE(listen.path);
      ASSERT_FALSE(listen.path.empty());
      for (const std::string addr : {"127.0.0.1:9", ":9", "0.0.0.0:9", "[::]:9", "localhost:9", "[::1]:9"}) {
        const std::string item =
            R"({"id":")" + id + R"(","type":")" + type + R"(","conf":)" + ConfAt(listen.path, addr) + "}";
        for (const ItemOrigin origin : kRemote) {
          EXPECT_EQ(RefusalOf(origin, item), "remote commands may not listen on [" + addr + "] for the type [" +
                                                  type + "]: port 9 is not in -remote-listen-ports (none)");
        }
        EXPECT_EQ(RefusalOf(ItemOrigin::kSysCmd, item), "");
      }
      if (listen.fallback.empty()) continue;
      std::string host, port;
      EXPECT_TRUE(platform::net::SplitHostPort(listen.fallback, host, port).Ok()) << listen.fallback;
    }
    for (const utils::PeerSetting& peer : declared->peers) {
      SCOPED_TRACE(peer.path);
      ASSERT_FALSE(peer.path.empty());
      const bool url = peer.form == utils::PeerForm::kUrl;
      const std::string local = url ? "http://127.0.0.1:9/" : "127.0.0.1:9";
      const std::string item =
          R"({"id":")" + id + R"(","type":")" + type + R"(","conf":)" + ConfAt(peer.path, local) + "}";
      for (const ItemOrigin origin : kRemote) {
        EXPECT_EQ(RefusalOf(origin, item), "[" + type + "]类型的插件不能由远程命令指向本机地址:" + local);
      }
      EXPECT_EQ(RefusalOf(ItemOrigin::kSysCmd, item), "");
      if (peer.fallback.empty()) continue;
      // The fallback is a target the plug-in dials: it has the setting's own form.
      if (url) {
        EXPECT_NE(peer.fallback.find("://"), std::string::npos) << peer.fallback;
      } else {
        std::string host, port;
        EXPECT_TRUE(platform::net::SplitHostPort(peer.fallback, host, port).Ok()) << peer.fallback;
      }
    }
  }
}

// Every declared address setting of every type, the operator's too, is read when the item is
// configured: a value whose authority does not read is refused before anything is made, naming
// the item, the key and the value, whatever the door; an empty port is the default port.
TEST(CreatorRegistry, AddressesThatDoNotReadAreRefusedAtConfiguration) {
  InitModules();
  const utils::CreateFactory& registry = utils::DefaultCreateFactory();
  const char* const bad_urls[] = {"http://::1:64506/cmd", "http://2001:db8::1/", "http://example.com:80:90/",
                                  "http://[::1/",         "http://[::1]x/",      "http://[127.0.0.1]/",
                                  "ws://a]b/",            "wss://[x]:80/"};
  const char* const bad_addrs[] = {"::1:2101", "[::1:2101", "[::1]x:2101", "[127.0.0.1]:2101", "a:80:90", "a]:80"};
  int judged = 0;
  for (const std::string& type : registry.Names()) {
    const auto declared = registry.Declaration(type);
    ASSERT_NE(declared, nullptr) << type;
    std::vector<std::pair<std::string, bool>> keys;  // path, a URL
    for (const utils::PeerSetting& peer : declared->peers) keys.emplace_back(peer.path, peer.form == utils::PeerForm::kUrl);
    for (const utils::ListenSetting& listen : declared->listens) keys.emplace_back(listen.path, false);
    for (const auto& [key, url] : keys) {
      SCOPED_TRACE(type + " " + key);
      ++judged;
      const std::string id = "addr-" + type;
      std::vector<std::string> bad;
      if (url) bad.assign(std::begin(bad_urls), std::end(bad_urls));
      for (const char* addr : bad_addrs) bad.emplace_back(url ? std::string("http://") + addr + "/x" : addr);
      for (const std::string& value : bad) {
        const std::string item = R"({"id":")" + id + R"(","type":")" + type + R"(","conf":)" + ConfAt(key, value) + "}";
        const plgbase::PlugLoadResult r = plgbase::PlgCheckReloadFromJSON(Json(item));
        EXPECT_EQ(r.code, plgbase::kCodeConfigFailed) << value;
        EXPECT_TRUE(r.err.Text().ends_with("): " + value)) << r.err.Text();
        EXPECT_EQ(r.err.Text().find("[" + id + "] of the type [" + type + "] is refused at configuration: its setting \"" +
                                    key + "\" is no address (address "),
                  0u)
            << r.err.Text();
        EXPECT_EQ(plgbase::FindPluginByID(id), nullptr) << value;
      }
      const std::string good = url ? "http://example.com:/" : "example.com:2101";
      EXPECT_FALSE(plgbase::CheckConfiguredAddresses(id, type, Json(ConfAt(key, good)))) << good;
      EXPECT_FALSE(plgbase::CheckConfiguredAddresses(id, type, Json(ConfAt(key, url ? "ws://[::1]:9/" : "[::1]:9"))));
    }
  }
  EXPECT_GE(judged, 20);
}

}  // namespace creator_walk
}  // namespace plugtest
