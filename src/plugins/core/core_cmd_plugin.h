// The command receiver ("core.cmd", and its older twin "core.cmd.v0"): subscribes to one topic at
// its input target (as a rule a shared hub or a WebSocket bridge) and treats every message that
// arrives there as a batch of plug-in items {"id","type","conf"}, loaded through the host's one
// load path as a command message (host/plugs/item_policy.h).
//
// Configuration: "input" (older twin: "input", else "ex"): the input channel's section (a bare
// plug-in id, or "id", "templ", "topic", "topic-prefix"); "topic": the topic subscribed at the
// input target, "$appuuid$" replaced by the application identity. The subscription follows the
// input target when a configuration moves it, also under an unchanged topic.
//
// A message is a value tree, or a text of JSON; other data is refused. {"list": L,
// "resp-topic": R}: the items of L (an array, or an object whose member values are the items);
// without "list": the member values of an object other than "resp-topic", or the elements of an
// array (no reply topic then). Items are loaded in order, each whatever happened to the ones
// before; a message with an item that the item policy refuses loads none (the refused item is
// answered). A failed item is answered on R when it is given: the channel's report object with
// "errcode" (the load's code) and "msg" (the error's text), sent on R as given; without R the
// failure is logged ("处理命令异常:%s").
//
// Logged messages and items have their secrets masked.
//
// Release (notify code 1): the channel drops its subscription and is released, so messages that
// still arrive are not handled and no reply goes out; then the base is released.
//
// Threads: messages are handled in the thread in which the input target delivers them; every
// member may be used from any thread.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/core/error.h"
#include "foundation/core/object.h"
#include "foundation/registry/object_caps.h"
#include "foundation/variant/variant.h"
#include "host/bases/plg_base.h"
#include "host/bases/proj_base_produce.h"
#include "host/channels/inner_ex.h"
#include "host/plugs/plug_registry.h"
#include "plugins/common/plugin_support.h"
#include "runtime/hub/subscribe_caps.h"
#include "wrapper/super_value.h"

namespace plugins {

// The input channel, the topic and the handling of messages, for both generations.
class CmdReceiver {
 public:
  explicit CmdReceiver(bool older);
  // The keys its configuration reads, for either generation (declared in core_modules.cpp).
  static std::vector<utils::KeySetting> Keys(bool older);

  // The configuration; cb is the subscription callback of the owning plug-in.
  void ReloadConf(const utils::ObjectRef& owner, const std::string& id, const wrapper::SuperValue& conf,
                  utils::SubscribeCallback cb);
  // One message that came on topic.
  void OnRecv(const std::string& id, const std::string& topic, const utils::Variant& data);
  // The items of one message.
  void procJson(const std::string& id, const wrapper::SuperValue& msg);
  void Release();

  const std::shared_ptr<plgbase::InnerEx>& Channel() const { return ex; }
  std::string Topic() const;

 private:
  std::string ExpandTopic(const std::string& topic) const;

  const bool older_;
  const std::shared_ptr<plgbase::InnerEx> ex;
  mutable std::mutex mu_;  // guards topic
  std::string topic;       // as configured, before "$appuuid$" is replaced
};

template <class Base>
class CmdReceiverPlugin : public Base, public wrapper::IReloadConf, public utils::IObjectNotify {
 public:
  utils::Error ReloadConf(const wrapper::SuperValue& conf) override {
    std::weak_ptr<utils::Object> weak = this->weak_from_this();
    receiver_.ReloadConf(this->shared_from_this(), PlugIdOf(*this), conf,
                         [weak](const utils::Variant&, const std::string& topic, const utils::Variant&,
                                const utils::Variant& data, const utils::Variant&, bool*) {
                           if (auto self = std::dynamic_pointer_cast<CmdReceiverPlugin>(weak.lock())) {
                             self->OnRecv(topic, data);
                           }
                           return true;
                         });
    return {};
  }
  utils::Result<utils::Variant> OnObjectNotify(const utils::Variant&, int code,
                                               const utils::Variant& data) override {
    return HandleNotify(
        code, data, [this](const wrapper::SuperValue& conf) { return ReloadConf(conf); },
        [this] {
          receiver_.Release();
          ReleaseBase(*this);
        });
  }
  void OnRecv(const std::string& topic, const utils::Variant& data) {
    receiver_.OnRecv(PlugIdOf(*this), topic, data);
  }

 private:
  CmdReceiver receiver_{kOlderBase<Base>};
};

}  // namespace plugins

namespace plgcore {
using CoreCmdCltPlug = plugins::CmdReceiverPlugin<plgbase::PlgBase>;
inline utils::Result<utils::ObjectRef> CreateCoreCmdCltPlugFunc(const utils::VariantList& args) {
  return plugins::MakePlugin<CoreCmdCltPlug>(args);
}
}  // namespace plgcore

namespace core {
using CoreCmdCltPlug = plugins::CmdReceiverPlugin<plgbasev0::ProjBaseProduce>;
inline utils::Result<utils::ObjectRef> CreateCoreCmdCltPlugFunc(const utils::VariantList& args) {
  return plugins::MakePlugin<CoreCmdCltPlug>(args);
}
}  // namespace core
