#include "plugins/core/core_iochannel_plugin.h"

#include <string>

#include "foundation/core/locked_field.h"
#include "host/bases/plgbasev0_funcs.h"

namespace plugins {

using utils::Variant;

namespace {

template <class Channel>
std::shared_ptr<Channel> MakeChannel(const std::function<std::shared_ptr<Channel>()>& older,
                                     std::shared_ptr<Channel> (*current)(), bool useOlder) {
  return useOlder && older ? older() : current();
}

}  // namespace

std::vector<utils::KeySetting> IoRelay::Keys() {
  return {{std::string(kOutputKey), utils::SettingKind::kChannel}, {std::string(kInputKey), utils::SettingKind::kChannel}};
}

void IoRelay::ReloadConf(const utils::ObjectRef& owner, const wrapper::SuperValue& conf, bool older) {
  std::shared_ptr<plgbase::InnerEx> input;
  std::shared_ptr<plgbase::InnerOutput> output;
  {
    std::lock_guard lock(mu_);
    if (output_ == nullptr) {
      output_ = MakeChannel(plgbasev0::Funcs().NewInnerOutputFunc, &plgbase::NewInnerOutput, older);
      output_->ConfigOwnerPlug(owner);
    }
    if (input_ == nullptr) {
      input_ = MakeChannel(plgbasev0::Funcs().NewInnerExFunc, &plgbase::NewInnerEx, older);
      input_->ConfigOwnerPlug(owner);
    }
    input = input_;
    output = output_;
  }
  output->ReloadConf(conf.ValueByName(kOutputKey), {});
  input->ReloadConf(conf.ValueByName(kInputKey));
  const std::string topic = conf.ValueByName(kInputKey).AsString("topic");
  if (topic.empty()) return;
  std::weak_ptr<plgbase::InnerOutput> weakOut = output;
  input->Subscribe(topic, [weakOut](const Variant& sender, const std::string& channel_id, const Variant&,
                                    const Variant& data, const Variant& tag, bool*) {
    if (const auto out = weakOut.lock()) {
      const std::string own = out->OutputTopic();
      out->OutputData(own.empty() ? channel_id : own, data, sender, tag);
    }
    return true;
  });
}

void IoRelay::ReleaseInput() {
  if (const auto input = Input()) input->Release();
}

std::shared_ptr<plgbase::InnerEx> IoRelay::Input() const { return utils::ReadLocked(mu_, input_); }

std::shared_ptr<plgbase::InnerOutput> IoRelay::Output() const { return utils::ReadLocked(mu_, output_); }

}  // namespace plugins
