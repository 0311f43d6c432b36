// plgnet::ProjWsCltExPlug ("net.wsclt.ex"): joins the host's topic wiring to a remote topic
// server. Toward the host it is a hub: plug-ins subscribe at it (ISubscribe, IUnSubscribe; an
// "input" channel naming its id) and receive, on the hub's own pool and one serial group per
// subscriber, what the server relays on their topics; data sent to it (IDispatchData, ISendKVs;
// an "output" channel naming its id) is published on the server under the channel's topic.
// Local deliveries carry the client as sender and the bridge's id as tag.
// Toward the server it is one topic client whose subscriptions follow the local ones: the first
// local subscriber of a topic subscribes it there, the last one leaving unsubscribes it; "*"
// stays local (the hub matches topics exactly).
//
// Configuration: "request-attach" (the attach flag of the subscribe frames; -1 leaves the member
// out) and "url" (placeholders filled; the first non-empty one creates and starts the client,
// subscribed to every topic the hub already has subscribers for; later ones retune it, and an
// empty one leaves it dialling nothing). The first configuration registers the two counters.
//
// Faces: status (a record page of traffic, connects, hub and subscriptions); do: "action" 1
// drops the connection (the client redials at once), anything else a help page.
//
// Release (code 1): the client stops and its loop thread is joined; the hub and its
// subscriptions stay. Threads: every member may be used from any thread.
#pragma once

#include <string_view>
#include <vector>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/core/atomic_shared.h"
#include "foundation/core/error.h"
#include "foundation/registry/creator_declaration.h"
#include "foundation/registry/object_caps.h"
#include "foundation/variant/variant.h"
#include "host/bases/plg_base.h"
#include "host/plugs/plug_caps.h"
#include "http/http_faces.h"
#include "platform/net/local_address.h"
#include "plugins/common/plugin_support.h"
#include "plugins/net/ws_client_run.h"
#include "plugins/net/ws_monitors.h"
#include "runtime/hub/subscribe_caps.h"
#include "runtime/hub/subscribe_center.h"
#include "wrapper/super_value.h"
#include "ws/ws_http_clt.h"

namespace plgnet {

class ProjWsCltExPlug : public plgbase::PlgBase,
                        public wrapper::IReloadConf,
                        public utils::IObjectNotify,
                        public utils::ISubscribe,
                        public utils::IUnSubscribe,
                        public plgbase::IDispatchData,
                        public plgbase::ISendKVs,
                        public IHttpStatus,
                        public IHttpDo {
 public:
  ProjWsCltExPlug();
  ~ProjWsCltExPlug() override;

  static constexpr std::string_view kRequestAttachKey = "request-attach";
  static constexpr std::string_view kUrlKey = "url";
  static std::vector<utils::KeySetting> Keys();  // the keys ReloadConf reads (declared where it registers)
  utils::Error ReloadConf(const wrapper::SuperValue& conf) override;
  utils::Result<utils::Variant> OnObjectNotify(const utils::Variant& sender, int code,
                                               const utils::Variant& data) override;
  void SubscribeChannel(const std::string& topic, const utils::Variant& subscriber_id,
                        utils::SubscribeCallback cb) override;
  bool UnsubscribeChannel(const std::string& topic, const utils::Variant& subscriber_id) override;
  utils::Error DispatchData(const std::string& topic, const utils::Variant& sender, const utils::Variant& data,
                            const utils::Variant& tag) override;
  utils::Error SendKVs(const std::string& topic, const utils::VariantList& values) override;
  HttpFaceResult OnHttpStatus(PlgHttpRec& rec) override;
  HttpFaceResult OnHttpDo(PlgHttpRec& rec) override;

  // The client (null until a URL was configured) and the local hub.
  std::shared_ptr<zuknet::WsHttpClt> Client() const { return client_->clt.load(); }
  const utils::SubscribeCenterRef& Hub() const { return ex; }
  int ConnN() const { return conn_n.load(); }

 private:
  // The client as the hub's hooks see it: they outlive no plug-in, but may run while it goes.
  struct ClientSlot {
    utils::AtomicShared<zuknet::WsHttpClt> clt;
  };

  void StartClient(const std::string& url, platform::net::PeerScope peers);
  void OnRecv(zuknet::WsHttpClt& clt, const std::string& topic, const utils::Variant& payload);
  void StopClient();

  const utils::SubscribeCenterRef ex;
  const std::shared_ptr<ClientSlot> client_ = std::make_shared<ClientSlot>();
  std::atomic<int> conn_n{0};
  std::atomic<int> request_attach{0};
  plugins::WsMonitors monitors_;
  std::mutex mu_;  // guards run_
  std::unique_ptr<plugins::WsClientRun> run_;
};

inline utils::Result<utils::ObjectRef> CreateProjWsCltExPlugFunc(const utils::VariantList& args) {
  return plugins::MakePlugin<ProjWsCltExPlug>(args);
}

}  // namespace plgnet
