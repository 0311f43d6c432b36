// The relay ("core.iochannel", and its older twin "core.iochannel.v0"): subscribes at one plug-in
// (the input channel's target) and hands every message that arrives there, unchanged, to another
// (the output channel's target), under the output channel's "topic" when it has one, else under
// the topic the message came on; sender and tag go along (the output channel's "tag" when the
// message has none).
//
// Configuration: "output" (the output channel: id, "topic", "tag", "templ", "interval"), "input"
// (the input channel: id, "topic", "topic-prefix", "templ") and "input.topic" (non-empty: the
// topic subscribed at the input target, after the channel's prefix). Both channels are made at
// the first configuration and kept. Release (notify code 1): the input channel drops its
// subscription and is released; the output channel stays.
//
// The two generations differ only in their base: plgcore::IOChanellPlugin is built on PlgBase,
// core::IOChanellPlugin on the older ProjBasePlugin (its channels made through the older base's
// host functions).
//
// Threads: the relay sends in the thread that delivers to it, so it keeps its input's order; it
// has no queue of its own. Every member may be used from any thread.
#pragma once

#include <memory>
#include <mutex>
#include <type_traits>

#include "foundation/core/error.h"
#include "foundation/registry/object_caps.h"
#include "foundation/variant/variant.h"
#include "host/bases/plg_base.h"
#include "host/bases/proj_base_plugin.h"
#include "host/channels/inner_ex.h"
#include "host/channels/inner_output.h"
#include "plugins/common/plugin_support.h"
#include "wrapper/super_value.h"

#include <vector>

namespace plugins {

// The two channels of a relay and what the relay does with them.
class IoRelay {
 public:
  // The keys its configuration reads (declared where the types register, core_modules.cpp).
  static std::vector<utils::KeySetting> Keys();
  // Makes the channels when missing (through the older base's host functions when older is
  // set), configures them and subscribes the input to "input.topic".
  void ReloadConf(const utils::ObjectRef& owner, const wrapper::SuperValue& conf, bool older);
  void ReleaseInput();
  std::shared_ptr<plgbase::InnerEx> Input() const;
  std::shared_ptr<plgbase::InnerOutput> Output() const;

 private:
  mutable std::mutex mu_;  // guards the two channels
  std::shared_ptr<plgbase::InnerEx> input_;
  std::shared_ptr<plgbase::InnerOutput> output_;
};

template <class Base>
class IoRelayPlugin : public Base, public wrapper::IReloadConf, public utils::IObjectNotify {
  static constexpr bool kOlder = std::is_base_of_v<plgbasev0::ProjBasePlugin, Base>;

 public:
  utils::Error ReloadConf(const wrapper::SuperValue& conf) override {
    relay_.ReloadConf(this->shared_from_this(), conf, kOlder);
    return {};
  }
  utils::Result<utils::Variant> OnObjectNotify(const utils::Variant&, int code,
                                               const utils::Variant& data) override {
    return HandleNotify(
        code, data, [this](const wrapper::SuperValue& conf) { return ReloadConf(conf); },
        [this] {
          relay_.ReleaseInput();
          if constexpr (kOlder) {
            this->SetReleaseFlag(Base::kReleased);
          } else {
            this->Release();
          }
        });
  }
  const IoRelay& Relay() const { return relay_; }

 private:
  IoRelay relay_;
};

}  // namespace plugins

namespace plgcore {
using IOChanellPlugin = plugins::IoRelayPlugin<plgbase::PlgBase>;
inline utils::Result<utils::ObjectRef> CreateCoreIOChanellPluginFunc(const utils::VariantList& args) {
  return plugins::MakePlugin<IOChanellPlugin>(args);
}
}  // namespace plgcore

namespace core {
using IOChanellPlugin = plugins::IoRelayPlugin<plgbasev0::ProjBasePlugin>;
inline utils::Result<utils::ObjectRef> CreateCoreIOChanellPluginFunc(const utils::VariantList& args) {
  return plugins::MakePlugin<IOChanellPlugin>(args);
}
}  // namespace core
