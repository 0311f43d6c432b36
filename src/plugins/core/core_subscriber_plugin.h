// The shared subscriber ("core.subscriber", and its older twin "core.subscriber.v0"): a named
// asynchronous topic hub that other plug-ins meet at. Channels whose target is this plug-in
// subscribe at its hub and dispatch to it (IGetSubscriber); every delivery runs on the
// process-wide worker pool in the group of its subscriber, so each subscriber sees its messages
// in order and a slow one never holds up the publisher or the others, and a hub costs no thread.
//
// plgcore::PlgCoreSubscriber makes its hub at its first configuration (8192 waiting deliveries
// per subscriber; "channel-queue-size" > 0 changes that at once) and never
// replaces it. core::ProjSubscriber makes its hub with the plug-in (4096 waiting deliveries per
// subscriber) and reads no key. The first
// configuration that carries a value registers the hub's push and execution records with the
// monitor centre (they are unregistered when the plug-in goes). Release changes nothing: the
// hub keeps serving the channels that still hold the plug-in.
//
// Status faces: see OnHttpStatus of each type. Threads: every member may be used from any thread.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/core/error.h"
#include "foundation/core/object.h"
#include "foundation/registry/creator_declaration.h"
#include "foundation/registry/object_caps.h"
#include "foundation/variant/variant.h"
#include "host/plugs/plug_caps.h"
#include "http/http_faces.h"
#include "plugins/common/plugin_support.h"
#include "runtime/hub/subscribe_caps.h"
#include "runtime/hub/subscribe_center.h"
#include "wrapper/super_value.h"

namespace plugins {

// What both generations share: the hub, the id and the monitor records.
class SubscriberHubPlugin : public utils::Object,
                            public utils::IGetSubscriber,
                            public plgbase::IPlugin_SetID,
                            public plgbase::IPlugin_GetPlugID,
                            public wrapper::IReloadConf,
                            public utils::IObjectNotify,
                            public plgnet::IHttpStatus {
 public:
  ~SubscriberHubPlugin() override;

  void SetPlugID(const std::string& id) override;
  std::string GetPlugID() const override;
  // The hub; null until it is made.
  utils::SubscribeCenterRef GetSubscriber() override;
  utils::Result<utils::Variant> OnObjectNotify(const utils::Variant& sender, int code,
                                               const utils::Variant& data) override;

 protected:
  utils::SubscribeCenterRef Hub() const;
  void SetHub(utils::SubscribeCenterRef hub);
  // Registers the hub's records the first time a configuration is given; true that first time.
  bool RegisterMonitorsOnce(const wrapper::SuperValue& conf);
  // "%d(s) %d" of the push and the execution record.
  std::string PushText() const;
  std::string PopText() const;

 private:
  mutable std::mutex mu_;  // guards the fields below
  std::string plugId;
  utils::SubscribeCenterRef ex;
  bool registered_ = false;
};

}  // namespace plugins

namespace plgcore {

class PlgCoreSubscriber : public plugins::SubscriberHubPlugin {
 public:
  static constexpr int32_t kDefaultQueue = 8192;

  static std::vector<utils::KeySetting> Keys();  // the keys ReloadConf reads (core_modules.cpp)
  utils::Error ReloadConf(const wrapper::SuperValue& conf) override;
  // "type" 1 with "id": the channel's status text, then "<id> status\r\n" and the text again;
  // 3: the hub's status; 4: the details of 20 channels (all plain text); 99: the record page;
  // otherwise links to these four views.
  plgnet::HttpFaceResult OnHttpStatus(plgnet::PlgHttpRec& rec) override;
};

inline utils::Result<utils::ObjectRef> CreatePlgCoreSubscriberFunc(const utils::VariantList& args) {
  return plugins::MakePlugin<PlgCoreSubscriber>(args);
}

}  // namespace plgcore

namespace core {

class ProjSubscriber : public plugins::SubscriberHubPlugin {
 public:
  // Its hub keeps the waiting deliveries per subscriber of a hub with a pool of its own.
  static constexpr int32_t kOlderQueue = 4096;
  ProjSubscriber();
  utils::Error ReloadConf(const wrapper::SuperValue& conf) override;
  // "type" 1 with "id": the channel's status text; otherwise the record page.
  plgnet::HttpFaceResult OnHttpStatus(plgnet::PlgHttpRec& rec) override;
};

inline utils::Result<utils::ObjectRef> CreateProjSubscriberFunc(const utils::VariantList& args) {
  return plugins::MakePlugin<ProjSubscriber>(args);
}

}  // namespace core
