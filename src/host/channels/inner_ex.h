// plgbase: InnerEx, the input and output channel by which a plug-in subscribes at, and sends to,
// another plug-in named by id in the registry "plugs".
//
// Configuration section (ReloadConf): a value that is not an object is the target id; an object
// may hold "id" (non-empty: the target id; a change drops the subscription at the old target and
// binds the new one at once), "templ" (report template; "$$name$$" factory variables filled at
// once; "" clears), "topic" (the channel's own topic, the default of its sends; "" clears) and
// "topic-prefix" (put before subscribed and dispatched topics; "" clears). Absent keys keep their
// values. ReloadTaskConf reads "topic" (non-empty) and "interval" (the status task).
//
//   auto in = plgbase::NewInnerEx();
//   in->ConfigOwnerPlug(weak_from_this().lock());
//   in->ReloadConfAndSubscribe(conf.ValueByName("input"), cb);   // {"id":"hub1","topic":"gga"}
//   out->OutputTaskBuffer(utils::Bytes{...});                      // on "topic", no prefix
//
// Sends bind the target on demand and use the first way the target offers (channel_probe.h):
//   OutputBufferEx, OutputBufferTag,     on "topic"            Dispatch, Subscriber, Hub, KVs
//   OutputSharedBytesEx
//   DispatchData, SendTopicBuffer        topic or "topic",     Dispatch, KVs, Subscriber, Hub
//                                        with the prefix
//   SendTopic                            the topic as given    Dispatch, KVs, Subscriber, Hub
// A released channel and a target that cannot be bound send nothing, silently. A target that
// offers no way is logged (warning, category TypeStr) by every operation except OutputBufferTag:
// "插件[%s]不支持IDispatchData/ISendKVs/IGetSubscriber/SubscribeCenter". An error of the target is
// logged by DispatchData and SendTopic as "[%s]分发数据出现异常:%s" and ignored by the others.
//
// Subscribing (Subscribe, SubscribeFromConf) keeps one subscription at the target under the
// channel itself as subscriber id, on prefix + topic; the same topic at the same target does
// nothing, another topic or another target moves it. Deliveries reach the callback only while the
// channel is live and the subscription current: after Release, UnSubscribePre or a move, the
// callback is never called again. SubscribeEx / UnSubscribeEx subscribe under a given id and are
// not tracked.
//
// Threads: every member may be used from any thread; no lock is held while a target or a callback
// is called. A callback must not wait for another thread that subscribes on this channel.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/core/error.h"
#include "foundation/text/shared_bytes.h"
#include "foundation/text/stringer.h"
#include "foundation/variant/variant.h"
#include "host/channels/channel_core.h"
#include "host/channels/channel_probe.h"
#include "host/channels/report_template.h"
#include "runtime/hub/subscribe_caps.h"
#include "wrapper/super_value.h"

namespace plgbase {

class InnerEx : public ChannelCore, public utils::IStringer {
  struct Passkey {};

 public:
  explicit InnerEx(Passkey) {}
  friend std::shared_ptr<InnerEx> NewInnerEx();

  std::string TypeStr() const;
  InnerEx& ConfigTypeStr(std::string type_str);

  // ---- Configuration (the errors are always none) ----
  utils::Error ReloadConf(const wrapper::SuperValue& section);
  // ReloadConf, then SubscribeFromConf; the first error.
  utils::Error ReloadConfAndSubscribe(const wrapper::SuperValue& section, utils::SubscribeCallback cb);
  utils::Error ReloadTaskConf(const wrapper::SuperValue& section, const StatusFuncs& fns);
  // Whether the last ReloadConf changed the id or the template.
  bool ConfIsChanged() const { return confIsChanged_.load(); }
  std::string TaskTopic() const;
  std::string TopicPrefix() const;
  std::string SubscribeTopic() const;

  // Drops the subscription, sets the release flag and unbinds the target, for good.
  void Release();

  // "<owner>(<owner type>)-InnerEx", or "<address>-InnerEx" without an owner.
  std::string String() const override;
  // "<id>-<target type>(<target address>)-<topic>", or "<id>(nil)" without a bound target.
  std::string StatusString() const;

  // ---- Subscribing ----
  // The section's "topic" with its factory-variable and file-name placeholders filled, subscribed
  // with Subscribe; none without a section.
  utils::Error SubscribeFromConf(const wrapper::SuperValue& section, utils::SubscribeCallback cb);
  utils::Error Subscribe(const std::string& topic, utils::SubscribeCallback cb);
  void UnSubscribePre();
  // The full topic subscribed under subscriber_id.
  utils::Result<std::string> SubscribeEx(const std::string& topic, const utils::Variant& subscriber_id,
                                         utils::SubscribeCallback cb);
  void UnSubscribeEx(const std::string& topic, const utils::Variant& subscriber_id);

  // ---- Sending (byte buffers are passed on as given) ----
  void OutputBufferEx(const utils::Variant& buf, const utils::Variant& sender, const utils::Variant& tag);
  // OutputBufferEx of a shared buffer: a target that takes data itself and offers
  // IDispatchSharedBytes gets this very buffer; every other target a byte buffer with its bytes.
  void OutputSharedBytesEx(const utils::SharedBytes& buf, const utils::Variant& sender, const utils::Variant& tag);
  void OutputTaskBuffer(const utils::Variant& buf) { OutputBufferEx(buf, {}, {}); }
  void OutputBufferTag(const utils::Variant& buf, const utils::Variant& tag);
  void DispatchData(const std::string& topic, const utils::Variant& sender, const utils::Variant& data,
                    const utils::Variant& tag);
  void SendTopicBuffer(const std::string& topic, const utils::Variant& buf);
  void SendTopic(const std::string& topic, const ReportFillFunc& fill);
  void SendTaskTopic(const ReportFillFunc& fill) { SendTopic(TaskTopic(), fill); }

 private:
  // The target when the channel is live and one can be bound; null otherwise.
  utils::ObjectRef LiveTarget();
  // The way of order the target offers; a miss is logged when warn is set.
  SendFit Fit(const utils::ObjectRef& target, WayOrder order, bool warn) const;
  void LogDispatchError(const utils::Error& err) const;
  // topic, or the channel's own when empty, with the prefix before it.
  std::string PrefixedTopic(const std::string& topic) const;
  void SetTargetId(const std::string& id);
  // The callback that reaches cb while the subscription of generation gen is current
  // (gen 0: while the channel is live).
  utils::SubscribeCallback Gate(utils::SubscribeCallback cb, uint64_t gen);
  bool Delivers(uint64_t gen) const;

  mutable std::mutex mu_;  // guards the texts and the subscription's place
  std::string TypeStr_;
  std::string task_topic_;
  std::string topic_prefix_;
  std::string subscribeTopic_;
  std::weak_ptr<utils::Object> subscribed_at_;
  std::atomic<uint64_t> sub_gen_{0};
  std::atomic<bool> confIsChanged_{false};
};

std::shared_ptr<InnerEx> NewInnerEx();

}  // namespace plgbase
