// plgbase: InnerOutput, the status and output channel through which a plug-in publishes its
// periodic status record and plain output to another plug-in named by id. It never subscribes;
// it carries an output tag, the status record template and the status task.
//
// Configuration section (ReloadConf, usually a plug-in's "status-o" member), read in this order:
// "id" (non-empty: the target id, looked up at once every time), "topic" (non-empty), "tag"
// (non-empty: the tag of OutputData when the caller gives none), "templ" (the record template,
// filled when a record is built; "" clears), "interval" (seconds: the status task, status_task.h,
// named "obj_" and the channel's object number). Absent keys keep their values.
//
//   status_ = plgbase::NewInnerOutput();
//   status_->ConfigOwnerPlug(self);
//   status_->ReloadConf(conf.ValueByName("status-o"), {.status = [weak] { ...SendStatusFunc(fill)... }});
//
// Sends bind the target on demand and use the first way it offers (channel_probe.h); a released
// channel, a target that cannot be bound, a target that offers no way and the target's own error
// all end the send silently:
//   SendJsonFunc, SendStatus, OutputData, OutputBuffer   Dispatch, Subscriber, Hub, KVs
//   OutputBufferEx, OutputBufferTag                      Subscriber, Hub, KVs
// A record is built (template, then the fill function) only once a way has fitted; a fill that
// answers false sends nothing.
//
// Threads: every member may be used from any thread; no lock is held while a target or a function
// of the plug-in is called.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/core/error.h"
#include "foundation/variant/variant.h"
#include "host/channels/channel_core.h"
#include "host/channels/channel_probe.h"
#include "host/channels/report_template.h"
#include "host/channels/status_task.h"
#include "wrapper/super_value.h"

namespace plgbase {

class InnerOutput : public ChannelCore {
  struct Passkey {};

 public:
  explicit InnerOutput(Passkey) {}
  friend std::shared_ptr<InnerOutput> NewInnerOutput();

  // The error is always none; fns may be empty.
  utils::Error ReloadConf(const wrapper::SuperValue& section, const StatusFuncs& fns);
  std::string OutputTopic() const;
  std::string OutTag() const;

  // Sets the release flag, unbinds the target and ends the status task at its next run.
  void Release() { MarkReleased(); }

  // On "topic": the record filled by fill (SendStatusFunc) or by fill answering whether to send.
  void SendStatusFunc(const ReportFillFunc& fill);
  void SendStatusFuncEx(const ReportFillBoolFunc& fill);
  void SendJsonFunc(const std::string& topic, const ReportFillBoolFunc& fill);
  void SendStatus(const std::string& text);
  // topic "" is "topic"; a tag of none is "tag" as a text.
  void OutputData(const std::string& topic, const utils::Variant& data, const utils::Variant& sender,
                  const utils::Variant& tag);
  void OutputBuffer(const utils::Variant& buf);
  void OutputBufferEx(const utils::Variant& buf, const utils::Variant& sender, const utils::Variant& tag);
  void OutputBufferTag(const utils::Variant& buf, const utils::Variant& tag);

 private:
  // The way of order that the live channel's target offers; none otherwise.
  SendFit Fit(WayOrder order);

  mutable std::mutex mu_;  // guards topic_ and outTag_
  std::string topic_;
  std::string outTag_;
};

std::shared_ptr<InnerOutput> NewInnerOutput();

}  // namespace plgbase
