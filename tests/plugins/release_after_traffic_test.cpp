// Every plug-in type, made with a small configuration, carries traffic through the faces it has,
// is released through the host's load path and must then be gone: once the test drops its own
// references, nothing (a hub, a pool queue, a timer, a channel of its own) may keep it alive, and
// the default pool's idle sweep, run with every housekeeping pass here, must find nothing to
// destroy that still needs a lock it holds. The table names every registered type, so a new
// type cannot be left out.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "app_logger_scope.h"
#include "foundation/registry/create_factory.h"
#include "host/plugs/plug_caps.h"
#include "http/http_faces.h"
#include "plugin_fixture.h"
#include "plugins/net/proj/proj_proxy_tcp_plugin.h"
#include "runtime/hub/subscribe_caps.h"
#include "runtime/hub/subscribe_center.h"
#include "runtime/pool/default_workers.h"
#include "support/fresh_process.h"
#include "support/tcp_peers.h"
#include "type_table.h"

namespace plugtest {
namespace {

using testsupport::Eventually;
using utils::MultiGroupTask;

// A subscription on a hub that counts its deliveries and keeps nothing of them.
struct Probe {
  std::shared_ptr<std::atomic<int>> got = std::make_shared<std::atomic<int>>(0);
  utils::SubscribeCallback Callback() const {
    return [got = got](const Variant&, const std::string&, const Variant&, const Variant&, const Variant&, bool*) {
      ++*got;
      return true;
    };
  }
};

constexpr char kTopic[] = "lifecycle/probe";
const Variant kProbeId("lifecycle-probe");

// The forwarder of the table's configuration listens on its front address and takes a client
// (whose backend, a closed port, it fails to reach).
void ExpectForwarderListens(net::ProjProxyTcpPlugin& forwarder) {
  const auto proxy = forwarder.Proxy();
  ASSERT_NE(proxy, nullptr) << "the forwarder was not configured";
  ASSERT_TRUE(Eventually([&] { return proxy->GetListenPort() != 0; })) << "the forwarder opened no socket";
  EXPECT_TRUE(tcptest::Accepts(proxy->GetListenPort())) << "the forwarder's socket takes no client";
}

// Sends through every face the object has: data to it, its hub, its status page.
void CarryTraffic(utils::Object& obj) {
  const Variant data(BytesOf("ping\r\n"));
  if (auto* d = dynamic_cast<plgbase::IDispatchData*>(&obj)) (void)d->DispatchData(kTopic, {}, data, {});
  if (auto* kv = dynamic_cast<plgbase::ISendKVs*>(&obj)) (void)kv->SendKVs(kTopic, {Variant("k"), Variant("v")});
  Probe probe;
  auto* sub = dynamic_cast<utils::ISubscribe*>(&obj);
  std::shared_ptr<utils::SubscribeCenter> hub;
  if (auto* g = dynamic_cast<utils::IGetSubscriber*>(&obj)) hub = g->GetSubscriber();
  if (sub != nullptr) {
    sub->SubscribeChannel(kTopic, kProbeId, probe.Callback());
  } else if (hub != nullptr) {
    hub->SubscribeChannel(kTopic, kProbeId, probe.Callback());
  }
  if (hub != nullptr) {
    hub->DispatchData(kTopic, {}, data, {});
    EXPECT_TRUE(Eventually([&] { return probe.got->load() > 0; })) << "the hub delivered nothing";
  }
  if (auto* unsub = dynamic_cast<utils::IUnSubscribe*>(&obj); unsub != nullptr && sub != nullptr) {
    unsub->UnsubscribeChannel(kTopic, kProbeId);
  } else if (hub != nullptr) {
    hub->UnsubscribeChannel(kTopic, kProbeId);
  }
  if (auto* st = dynamic_cast<plgnet::IHttpStatus*>(&obj)) (void)StatusReply(*st, "");
  if (auto* forwarder = dynamic_cast<net::ProjProxyTcpPlugin*>(&obj)) ExpectForwarderListens(*forwarder);
}

class ReleaseAfterTraffic : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModules();
    pool->ConfigFreeChannelTimeout(1e-9);  // every housekeeping pass sweeps every idle group
  }
  void TearDown() override { pool->ConfigFreeChannelTimeout(60.0); }
  AppLoggerScope app;  // the logger plug-ins need the application's own logger
  const utils::MultiGroupTaskRef pool = utils::MustDefaultWorkers();
};

// Makes one plug-in, sends through it, releases it and waits for its destructor.
void ExpectGoneAfterRelease(MultiGroupTask& pool, const std::string& type, const std::string& conf) {
  const std::string id = Name(type);
  std::weak_ptr<utils::Object> weak;
  {
    const plgbase::PlugLoadResult made = plgbase::innerPlgCheckReloadConf(id, type, Json(conf));
    ASSERT_TRUE(made.err.Ok()) << made.err.Text();
    const utils::ObjectRef obj = made.obj;
    ASSERT_NE(obj, nullptr);
    weak = obj;
    CarryTraffic(*obj);
  }
  Unload({id});
  EXPECT_TRUE(Eventually([&] {
    pool.doIdle();
    return weak.expired();
  })) << type << " is still alive after its release";
}

TEST_F(ReleaseAfterTraffic, EveryTypeIsDestroyedOnceReleased) {
  // Some types make one plug-in per process, ever (core.fatal.log and its older twin): the walk
  // runs where no earlier test can have made theirs.
  if (!testsupport::RunsHere(testsupport::FirstTestOfProcess())) return;
  for (const auto& [type, conf] : TypeTable()) {
    SCOPED_TRACE(type);
    ExpectGoneAfterRelease(*pool, type, conf);
  }
}

TEST_F(ReleaseAfterTraffic, TheTableNamesEveryRegisteredType) {
  for (const std::string& name : utils::DefaultCreateFactory().Names()) {
    if (name.rfind("test.", 0) == 0) continue;  // the fixtures' own types
    EXPECT_EQ(TypeTable().count(name), 1u) << name << " has no configuration in the table";
  }
}

}  // namespace
}  // namespace plugtest
