// InnerEx: sending to the target.
#include <span>

#include "foundation/log/logger.h"
#include "host/channels/inner_ex.h"

namespace plgbase {

utils::ObjectRef InnerEx::LiveTarget() { return IsRelease() ? nullptr : target_.Get(); }

SendFit InnerEx::Fit(const utils::ObjectRef& target, WayOrder order, bool warn) const {
  SendFit fit = FitSend(target, order);
  if (!fit && warn) {
    utils::AppLog()->WarnTypef(TypeStr(), "插件[%s]不支持IDispatchData/ISendKVs/IGetSubscriber/SubscribeCenter",
                               PlugID());
  }
  return fit;
}

void InnerEx::LogDispatchError(const utils::Error& err) const {
  if (err) utils::AppLog()->WarnTypef(TypeStr(), "[%s]分发数据出现异常:%s", TypeStr(), err.Text());
}

std::string InnerEx::PrefixedTopic(const std::string& topic) const {
  std::lock_guard lock(mu_);
  return topic_prefix_ + (topic.empty() ? task_topic_ : topic);
}

// The plain outputs leave the target's errors to the target: a relay keeps going whatever one
// receiver answers.
void InnerEx::OutputBufferEx(const utils::Variant& buf, const utils::Variant& sender, const utils::Variant& tag) {
  utils::ObjectRef target = LiveTarget();
  if (!target) return;
  if (SendFit fit = Fit(target, kDispatchFirst, true)) fit.Send(TaskTopic(), sender, buf, tag);
}

void InnerEx::OutputSharedBytesEx(const utils::SharedBytes& buf, const utils::Variant& sender,
                                  const utils::Variant& tag) {
  utils::ObjectRef target = LiveTarget();
  if (!target) return;
  SendFit fit = Fit(target, kDispatchFirst, true);
  if (!fit) return;
  if (fit.way() == Way::Dispatch) {
    if (auto* shared = utils::As<IDispatchSharedBytes>(target)) {
      shared->DispatchSharedBytes(TaskTopic(), sender, buf, tag);
      return;
    }
  }
  const std::span<const uint8_t> bytes = buf.span();
  fit.Send(TaskTopic(), sender, utils::Variant(utils::Bytes(bytes.begin(), bytes.end())), tag);
}

void InnerEx::OutputBufferTag(const utils::Variant& buf, const utils::Variant& tag) {
  utils::ObjectRef target = LiveTarget();
  if (!target) return;
  if (SendFit fit = Fit(target, kDispatchFirst, false)) fit.Send(TaskTopic(), Self(), buf, tag);
}

void InnerEx::DispatchData(const std::string& topic, const utils::Variant& sender, const utils::Variant& data,
                           const utils::Variant& tag) {
  utils::ObjectRef target = LiveTarget();
  if (!target) return;
  if (SendFit fit = Fit(target, kDispatchThenKVs, true)) LogDispatchError(fit.Send(PrefixedTopic(topic), sender, data, tag));
}

void InnerEx::SendTopicBuffer(const std::string& topic, const utils::Variant& buf) {
  utils::ObjectRef target = LiveTarget();
  if (!target) return;
  if (SendFit fit = Fit(target, kDispatchThenKVs, true)) {
    // A hub is given the bare buffer; the target's own dispatch learns which channel sent it.
    fit.Send(PrefixedTopic(topic), fit.ToHub() ? utils::Variant() : Self(), buf, {});
  }
}

void InnerEx::SendTopic(const std::string& topic, const ReportFillFunc& fill) {
  utils::ObjectRef target = LiveTarget();
  if (!target) return;
  SendFit fit = Fit(target, kDispatchThenKVs, true);
  if (!fit) return;
  wrapper::SuperValue report = createReportJSON();
  if (fill) fill(report);
  LogDispatchError(fit.Send(topic, Self(), report, {}));
}

}  // namespace plgbase
