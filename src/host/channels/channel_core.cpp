#include "host/channels/channel_core.h"

#include "foundation/core/locked_field.h"
#include "host/channels/report_template.h"

namespace plgbase {

void ChannelCore::ConfigOwnerPlug(const utils::ObjectRef& owner) { utils::WriteLocked(mu_, owner_, owner); }

utils::ObjectRef ChannelCore::OwnerPlug() const { return utils::ReadLocked(mu_, owner_).lock(); }

std::string ChannelCore::Templ() const { return utils::ReadLocked(mu_, templ_); }

bool ChannelCore::SetTempl(const std::string& templ) {
  std::lock_guard lock(mu_);
  if (templ_ == templ) return false;
  templ_ = templ;
  return true;
}

std::string ChannelCore::GetTempl() const { return ExpandReportTemplate(Templ(), OwnerPlug()); }

wrapper::SuperValue ChannelCore::createReportJSON() const { return CreateReportJSON(Templ(), OwnerPlug()); }

void ChannelCore::MarkReleased() {
  ReleaseFlag.store(kReleased);
  target_.Clear();
  task_->SetReleased(true);
}

void ChannelCore::ApplyInterval(int64_t seconds, const StatusFuncs& fns) {
  task_->Apply(seconds, "obj_" + std::to_string(CheckDNA()), fns);
}

}  // namespace plgbase
