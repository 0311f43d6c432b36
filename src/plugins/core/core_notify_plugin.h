// The notifier ("core.notify", and its older twin "core.notify.v0"): announces this host on a
// topic until it is answered. A notice is the channel's report object with "plugid", "dna" (the
// plug-in's object number), "cnt" (notices sent so far, this one included) and "uuid" (the
// application identity); a value tree on the reply topic whose "dna" equals the object number
// answers it.
//
// Configuration: "input" (the channel's section: target, "templ", "topic-prefix"), "topic" (the
// notice topic; "$appuuid$" replaced at every send), "reply" (the reply topic; "$appuuid$"
// replaced before subscribing; the subscription follows the channel's target when that moves),
// and for the current type "monitor-plg" / "monitor-plg-qrytype" (a watched plug-in whose
// IGetValue answer, when true, also counts as a reply).
//
// Current type (plgcore::ProjNotifyPlug): a 30-second timer, made at the first configuration,
// whose first step runs at the wheel's next slot; each step asks the watched plug-in, then sends
// a notice while the topic is set and no reply came. A configuration that changes anything
// starts notifying again, as does the status face with "type" 1.
//
// Older type (core::ProjNotifyPlug): every configuration with a notice topic starts notifying
// again with a task "<id>-<object number>", first run 10 s later, then every 30 s; each run sends
// a notice, and the task ends once there is no reply topic, a reply came, or a later
// configuration started another task.
//
// Release (notify code 1): the channel drops its subscription and is released, the timer or task
// is taken off the wheel, the base is released.
//
// Threads: steps run on the wheel's worker, replies in the channel target's delivery thread;
// every member may be used from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/core/error.h"
#include "foundation/registry/object_caps.h"
#include "foundation/variant/variant.h"
#include "host/bases/plg_base.h"
#include "host/bases/proj_base_produce.h"
#include "host/channels/inner_ex.h"
#include "http/http_faces.h"
#include "plugins/common/plugin_support.h"
#include "runtime/hub/subscribe_caps.h"
#include "runtime/timers/timer.h"
#include "runtime/wheel/time_wheel.h"
#include "wrapper/super_value.h"

namespace plugins {

// The channel, the two topics, the notices and the replies, for both generations.
class NotifyCore {
 public:
  explicit NotifyCore(bool older) : ex(NewInputChannel(older)) {}
  // The keys ReloadChannel and ReloadTopics read (declared in core_modules.cpp).
  static std::vector<utils::KeySetting> Keys();

  // Configures the channel with "input"; true when its target or template changed.
  bool ReloadChannel(const utils::ObjectRef& owner, const wrapper::SuperValue& conf);
  // "reply" and "topic"; true when one changed. Keeps the subscription to the reply topic.
  bool ReloadTopics(const std::string& id, const wrapper::SuperValue& conf, utils::SubscribeCallback on_reply);
  // Sends one notice on the notice topic; nothing when that topic is empty.
  void SendNotice(const std::string& id, uint32_t dna);
  // A reply that came in: stored, and accepted when its "dna" is the object number.
  void OnReply(const std::string& id, uint32_t dna, const utils::Variant& data);
  void Release() { ex->Release(); }

  bool Answered() const { return replyOkFlag.load() != 0; }
  void SetAnswered(bool answered) { replyOkFlag.store(answered ? 1 : 0); }
  int64_t NotifyCount() const { return notifycnt.load(); }
  std::string ReplyTopic() const;
  std::string NotifyTopic() const;
  std::string LastSend() const;
  std::string LastReply() const;
  const std::shared_ptr<plgbase::InnerEx>& Channel() const { return ex; }

 private:
  const std::shared_ptr<plgbase::InnerEx> ex;
  std::atomic<int64_t> notifycnt{0};
  std::atomic<int> replyOkFlag{0};
  mutable std::mutex mu_;  // guards the texts below
  std::string replyTopic;
  std::string notifyTopic;
  std::string lastSend;
  std::string lastReply;
};

}  // namespace plugins

namespace plgcore {

class ProjNotifyPlug : public plgbase::PlgBase,
                       public wrapper::IReloadConf,
                       public utils::IObjectNotify,
                       public plgnet::IHttpStatus {
 public:
  static constexpr std::chrono::seconds kInterval{30};

  ProjNotifyPlug() { CheckDNA(); }
  ~ProjNotifyPlug() override;

  // NotifyCore's keys and the watched plug-in's.
  static std::vector<utils::KeySetting> Keys();
  utils::Error ReloadConf(const wrapper::SuperValue& conf) override;
  utils::Result<utils::Variant> OnObjectNotify(const utils::Variant& sender, int code,
                                               const utils::Variant& data) override;
  // "type" 99: the record page; 1: notifying starts again ({"code":0,"replyflag":0}); otherwise
  // links to both.
  plgnet::HttpFaceResult OnHttpStatus(plgnet::PlgHttpRec& rec) override;
  // The reply callback's work.
  void OnReply(const utils::Variant& data);

  // The wheel of the timer (tests); before the first configuration. The default wheel otherwise.
  void ConfigWheel(utils::TimeWheelRef wheel);
  const plugins::NotifyCore& Notify() const { return core_; }

 private:
  void OnTimerStep();
  void checkMonitorPlg();

  plugins::NotifyCore core_{false};
  mutable std::mutex mu_;  // guards the fields below
  std::string monitorPlgId;
  int32_t monitorPlgQryType = 0;
  std::string monitorPlgLastQry;
  std::shared_ptr<utils::Timer> timer;
  utils::TimeWheelRef wheel_;
};

inline utils::Result<utils::ObjectRef> CreateProjNotifyPlugFunc(const utils::VariantList& args) {
  return plugins::MakePlugin<ProjNotifyPlug>(args);
}

}  // namespace plgcore

namespace core {

class ProjNotifyPlug : public plgbasev0::ProjBaseProduce, public wrapper::IReloadConf, public utils::IObjectNotify {
 public:
  static constexpr std::chrono::seconds kFirstDelay{10};
  static constexpr std::chrono::seconds kInterval{30};

  ProjNotifyPlug() { CheckDNA(); }

  utils::Error ReloadConf(const wrapper::SuperValue& conf) override;
  utils::Result<utils::Variant> OnObjectNotify(const utils::Variant& sender, int code,
                                               const utils::Variant& data) override;

  void ConfigWheel(utils::TimeWheelRef wheel);
  const plugins::NotifyCore& Notify() const { return core_; }
  // The reply callback's work.
  void OnReply(const utils::Variant& data);

 private:
  // One run of the task started by configuration number carried; false ends the task.
  bool OnTaskRun(int64_t carried);

  plugins::NotifyCore core_{true};
  std::atomic<int64_t> dna{0};  // counts the configurations that started a task
  mutable std::mutex mu_;       // guards wheel_
  utils::TimeWheelRef wheel_;
};

inline utils::Result<utils::ObjectRef> CreateProjNotifyPlugFunc(const utils::VariantList& args) {
  return plugins::MakePlugin<ProjNotifyPlug>(args);
}

}  // namespace core
