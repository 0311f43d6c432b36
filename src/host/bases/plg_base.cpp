#include "host/bases/plg_base.h"

#include "foundation/core/locked_field.h"
#include "foundation/log/logger.h"

namespace plgbase {

void PlgBase::SetPlugID(const std::string& id) {
  {
    std::lock_guard lock(mu_);
    PlugId = id;
  }
  CheckDNA();
}

std::string PlgBase::GetPlugID() const { return utils::ReadLocked(mu_, PlugId); }

uint32_t PlgBase::CheckDNA() {
  uint32_t dna = PlugDNA.load();
  if (dna != 0) return dna;
  const uint32_t drawn = utils::NextObjectDNA();
  // The first number stored wins; a number drawn by a thread that lost the race stays unused.
  return PlugDNA.compare_exchange_strong(dna, drawn) ? drawn : dna;
}

void PlgBase::Release() {
  ReleaseFlag.store(kReleased);
  std::shared_ptr<InnerOutput> status;
  std::shared_ptr<InnerEx> input;
  std::shared_ptr<InnerEx> output;
  {
    std::lock_guard lock(mu_);
    status.swap(StatusOutputEx_);
    input.swap(InputEx_);
    output.swap(OutputEx_);
  }
  // Outside the lock: releasing drops subscriptions at the targets.
  if (status) status->Release();
  if (input) input->Release();
  if (output) output->Release();
}

template <class Channel, class Make>
std::shared_ptr<Channel> PlgBase::LockedChannel(std::shared_ptr<Channel>& field, Make make) {
  std::lock_guard lock(mu_);
  if (!field) field = make();
  return field;
}

utils::Error PlgBase::ReloadInputConf(const wrapper::SuperValue& section, utils::SubscribeCallback cb) {
  if (!section) return {};
  auto input = LockedChannel(InputEx_, [this] {
    auto made = NewInnerEx();
    made->ConfigOwnerPlug(shared_from_this());
    return made;
  });
  // The configuration stands even when the subscription fails (the target may come later): the
  // failure is logged, not returned.
  if (utils::Error err = input->ReloadConfAndSubscribe(section, std::move(cb))) {
    utils::AppLog()->WarnTypef(GetPlugID(), "input subscribe failed: %s", err.Text());
  }
  return {};
}

utils::Error PlgBase::ReloadStatusOConf(const wrapper::SuperValue& section, const StatusFuncs& fns) {
  if (!section) return {};
  auto status = LockedChannel(StatusOutputEx_, [this] {
    auto made = NewInnerOutput();
    made->ConfigOwnerPlug(shared_from_this());
    return made;
  });
  return status->ReloadConf(section, fns);
}

utils::Error PlgBase::ReloadOutputConf(const wrapper::SuperValue& section) {
  auto output = LockedChannel(OutputEx_, [] { return NewInnerEx(); });
  if (!section) return {};
  return output->ReloadConf(section);
}

std::shared_ptr<InnerEx> PlgBase::InputEx() const { return utils::ReadLocked(mu_, InputEx_); }

std::shared_ptr<InnerOutput> PlgBase::StatusOutputEx() const {
  return utils::ReadLocked(mu_, StatusOutputEx_);
}

std::shared_ptr<InnerEx> PlgBase::OutputEx() const { return utils::ReadLocked(mu_, OutputEx_); }

utils::Error PlgBase::Close() {
  Release();
  return {};
}

}  // namespace plgbase
