#include "plugins/net/base_channels.h"

#include <utility>

namespace plugins {

void BaseChannels::ReloadInputConf(const utils::ObjectRef& owner, const wrapper::SuperValue& section,
                                   utils::SubscribeCallback cb) {
  if (!section) return;
  std::shared_ptr<plgbase::InnerEx> input;
  {
    std::lock_guard lock(mu_);
    if (input_ == nullptr) {
      input_ = plgbase::NewInnerEx();
      input_->ConfigOwnerPlug(owner);
    }
    input = input_;
  }
  input->ReloadConf(section);
  input->SubscribeFromConf(section, std::move(cb));
}

utils::Error BaseChannels::ReloadStatusOConf(const utils::ObjectRef& owner, const wrapper::SuperValue& section,
                                             const plgbase::StatusFuncs& fns) {
  if (!section) return {};
  std::shared_ptr<plgbase::InnerOutput> status;
  {
    std::lock_guard lock(mu_);
    if (status_ == nullptr) {
      status_ = plgbase::NewInnerOutput();
      status_->ConfigOwnerPlug(owner);
    }
    status = status_;
  }
  return status->ReloadConf(section, fns);
}

std::shared_ptr<plgbase::InnerEx> BaseChannels::InputEx() const {
  std::lock_guard lock(mu_);
  return input_;
}

std::shared_ptr<plgbase::InnerOutput> BaseChannels::StatusOutputEx() const {
  std::lock_guard lock(mu_);
  return status_;
}

void BaseChannels::Release() {
  std::shared_ptr<plgbase::InnerEx> input;
  std::shared_ptr<plgbase::InnerOutput> status;
  {
    std::lock_guard lock(mu_);
    input = std::move(input_);
    status = std::move(status_);
  }
  if (status != nullptr) status->Release();
  if (input != nullptr) input->Release();
}

}  // namespace plugins
