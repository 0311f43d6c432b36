#include "host/channels/inner_output.h"

#include "foundation/core/locked_field.h"

namespace plgbase {

std::shared_ptr<InnerOutput> NewInnerOutput() { return std::make_shared<InnerOutput>(InnerOutput::Passkey{}); }

utils::Error InnerOutput::ReloadConf(const wrapper::SuperValue& section, const StatusFuncs& fns) {
  if (!section) return {};
  section.CheckStrFunc("id", [&](std::string_view id) { target_.BindId(std::string(id)); });
  section.CheckStrFunc("topic", [&](std::string_view topic) { utils::WriteLocked(mu_, topic_, topic); });
  section.CheckStrFunc("tag", [&](std::string_view tag) { utils::WriteLocked(mu_, outTag_, tag); });
  section.CheckExistsStrFunc("templ", [&](std::string_view templ) { SetTempl(std::string(templ)); });
  section.CheckExistsIntFunc("interval", [&](int64_t seconds) { ApplyInterval(seconds, fns); });
  return {};
}

std::string InnerOutput::OutputTopic() const { return utils::ReadLocked(mu_, topic_); }

std::string InnerOutput::OutTag() const { return utils::ReadLocked(mu_, outTag_); }

SendFit InnerOutput::Fit(WayOrder order) {
  if (IsRelease()) return {};
  return FitSend(target_.Get(), order);
}

// The target's errors end a send silently: a status record or an output is not retried.
void InnerOutput::SendJsonFunc(const std::string& topic, const ReportFillBoolFunc& fill) {
  SendFit fit = Fit(kDispatchFirst);
  if (!fit) return;
  wrapper::SuperValue record = createReportJSON();
  if (fill && !fill(record)) return;
  fit.Send(topic, Self(), record, {});
}

void InnerOutput::SendStatusFunc(const ReportFillFunc& fill) {
  SendStatusFuncEx([&fill](wrapper::SuperValue& record) {
    if (fill) fill(record);
    return true;
  });
}

void InnerOutput::SendStatusFuncEx(const ReportFillBoolFunc& fill) {
  if (!IsRelease()) SendJsonFunc(OutputTopic(), fill);
}

void InnerOutput::SendStatus(const std::string& text) {
  if (SendFit fit = Fit(kDispatchFirst)) fit.Send(OutputTopic(), Self(), text, {});
}

void InnerOutput::OutputData(const std::string& topic, const utils::Variant& data, const utils::Variant& sender,
                             const utils::Variant& tag) {
  SendFit fit = Fit(kDispatchFirst);
  if (!fit) return;
  fit.Send(topic.empty() ? OutputTopic() : topic, sender, data, tag.IsNone() ? utils::Variant(OutTag()) : tag);
}

void InnerOutput::OutputBuffer(const utils::Variant& buf) {
  if (SendFit fit = Fit(kDispatchFirst)) fit.Send(OutputTopic(), Self(), buf, {});
}

void InnerOutput::OutputBufferEx(const utils::Variant& buf, const utils::Variant& sender, const utils::Variant& tag) {
  if (SendFit fit = Fit(kHubFirst)) fit.Send(OutputTopic(), sender, buf, tag);
}

void InnerOutput::OutputBufferTag(const utils::Variant& buf, const utils::Variant& tag) {
  if (SendFit fit = Fit(kHubFirst)) fit.Send(OutputTopic(), Self(), buf, tag);
}

}  // namespace plgbase
