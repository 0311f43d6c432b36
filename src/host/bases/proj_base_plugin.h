// plgbasev0: ProjBasePlugin, the base of older-generation plug-ins. It shares the registry, the
// object numbers and the release flag with the current base, but configures its channels from
// dotted keys of the plug-in's own configuration and looks its targets up when it is configured
// (through the function variables of plgbasev0_funcs.h):
//
//   "input.id"           non-empty: input target looked up now (a new target drops the
//                        subscription at the old one)
//   "input.topic"        non-empty: input topic (a new topic drops the old subscription)
//   "status_o.templ"     present: status record template (JSON text, no placeholders)
//   "status_o.id"        non-empty: status target id, looked up now (may be none)
//   "status_o.topic"     non-empty: status topic
//   "status_o.interval"  present: the status task (status_task.h), named "plugin_" and the number
//
// The input subscription is made with utils::TrySubscribeChannel under the subscriber id
// "<id>_" + 8 random characters of [0-9A-Z], drawn once for the object's life. Unsubscribing goes
// to the target's hub (GetSubscribeFromValFunc). Deliveries reach the callback only while the
// plug-in is live and the subscription current.
//
// Status sends go to the status target (looked up again while it is missing) by the first of
// IDispatchData, IGetSubscriber, hub, ISendKVs, with the plug-in as sender and no tag; nothing
// happens when none fits, and the target's answer is ignored.
//
// A plug-in type derives from it and is made shared (std::make_shared, as every creator does);
// the base holds its targets weakly. The plug-in releases itself with SetReleaseFlag(1): the
// status task ends at its next run, and the input subscription stays until ReleaseInput.
//
// Threads: every member may be used from any thread; no lock is held while a target or a function
// of the plug-in is called.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/core/error.h"
#include "foundation/core/object.h"
#include "foundation/registry/creator_declaration.h"
#include "foundation/text/stringer.h"
#include "foundation/variant/variant.h"
#include "host/channels/object_number.h"
#include "host/channels/report_template.h"
#include "host/channels/status_task.h"
#include "host/plugs/plug_caps.h"
#include "runtime/hub/subscribe_caps.h"
#include "wrapper/super_value.h"

namespace plgbasev0 {

class ProjBasePlugin : public utils::Object, public plgbase::IPlugin_SetID, public utils::IStringer {
 public:
  static constexpr int kLive = 0;
  static constexpr int kReleased = 1;

  // Sets the id, then draws the object number when it is still 0.
  void SetPlugID(const std::string& id) override;
  std::string PlugID() const;
  std::string String() const override { return PlugID(); }
  uint32_t CheckDNA() { return PlugDNA.Check(); }
  bool IsRelease() const { return ReleaseFlag.load() == kReleased; }
  void SetReleaseFlag(int flag);

  // ---- Input ----
  // The "input" keys; the error is always none. An empty cb is refused with the warning
  // "订阅函数非SubscribeCallback" (category: the id).
  // The settings the two readers below take from a configuration: "input" and "status_o",
  // channel sections (each read by its members' paths).
  static constexpr std::string_view kInputKey = "input";
  static constexpr std::string_view kStatusKey = "status_o";
  static std::vector<utils::KeySetting> BaseKeys();
  utils::Error ReloadInputConf(const wrapper::SuperValue& conf, utils::SubscribeCallback cb);
  // Drops the input subscription at the target's hub and forgets the target and the topic.
  void ReleaseInput();
  // Sets the subscriber id "<id>(<type of v>)-" + 8 random characters when it is still empty.
  void CheckMakeInputExSubId(const utils::Variant& v);
  utils::ObjectRef InputEx() const;
  std::string InputExTopic() const;
  std::string InputExSubId() const;

  // ---- Status ----
  // The "status_o" keys; the error is always none; fns may be empty.
  utils::Error ReloadStatusOConf(const wrapper::SuperValue& conf, const plgbase::StatusFuncs& fns);
  utils::ObjectRef StatusEx() const;
  std::string StatusExId() const;
  std::string StatusExTopic() const;
  int64_t StatusExInterval() const { return status_task_->Interval(); }
  void SetStatusEx(const utils::ObjectRef& target);
  // "" without a status id; "<id>(<address>)" or "<id>(nil)".
  std::string StatusOStatusString() const;
  void SendStatus(const std::string& text);
  // A new object, the template parsed into it (an unparseable one leaves it empty), then fill.
  void SendStatusFunc(const plgbase::ReportFillFunc& fill);
  // The wheel through which the status task is added (tests); the default wheel otherwise.
  ProjBasePlugin& ConfigStatusTaskScheduler(plgbase::FixedIntervalScheduler scheduler);

 protected:
  ProjBasePlugin() = default;
  void SetPlugIDOnly(const std::string& id);
  // The plug-in as a dynamic value (none when it is not shared).
  utils::Variant Self() const;

 private:
  struct InputPlace {
    utils::ObjectRef target;
    std::string topic;
    std::string subid;
  };
  InputPlace Input() const;
  // Unsubscribes from the input target's hub; the target and the topic stay.
  void UnsubscribeInput();
  utils::SubscribeCallback Gate(utils::SubscribeCallback cb, uint64_t gen);
  bool Delivers(uint64_t gen) const { return !IsRelease() && input_gen_.load() == gen; }
  utils::ObjectRef StatusTarget();

  mutable std::mutex mu_;  // guards every text and target below
  std::string PlugId;
  std::weak_ptr<utils::Object> Input_ex;
  std::string input_ex_topic;
  std::string input_ex_subid;
  std::weak_ptr<utils::Object> status_ex;
  std::string status_ex_id;
  std::string status_ex_topic;
  std::string status_out_templ;
  plgbase::ObjectNumber PlugDNA;
  std::atomic<int> ReleaseFlag{kLive};
  std::atomic<uint64_t> input_gen_{0};
  const std::shared_ptr<plgbase::StatusTask> status_task_ = plgbase::StatusTask::Make();
};

}  // namespace plgbasev0
