// plgbase: ChannelCore, what the two channels InnerEx and InnerOutput share: the owning plug-in
// (for "$plugid$"), the target named by id (ChannelTarget: bound on first use, bound again once
// the registry has let the bound object go), the object number, the release flag, the report
// template and the periodic status task named "obj_" and the object number.
//
// A channel holds its owner and its target weakly: it never keeps a plug-in alive. Channels are
// made by their New function and always shared (they pass themselves as sender and subscriber
// id).
//
// Threads: every member may be used from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/core/object.h"
#include "foundation/variant/variant.h"
#include "host/channels/channel_target.h"
#include "host/channels/object_number.h"
#include "host/channels/status_task.h"
#include "wrapper/super_value.h"

namespace plgbase {

class ChannelCore : public utils::Object {
 public:
  static constexpr int kLive = 0;
  static constexpr int kReleased = 1;

  // The plug-in that owns the channel (null: none).
  void ConfigOwnerPlug(const utils::ObjectRef& owner);
  utils::ObjectRef OwnerPlug() const;
  // Binds a target by hand (null: unbound); the id stays.
  void SetPlug(const utils::ObjectRef& plug) { target_.Set(plug); }
  std::string PlugID() const { return target_.Id(); }

  uint32_t CheckDNA() { return objdna_.Check(); }
  bool IsRelease() const { return ReleaseFlag.load() == kReleased; }

  std::string Templ() const;
  // The template with its placeholders filled (report_template.h).
  std::string GetTempl() const;
  // The template parsed as JSON, or a new empty object.
  wrapper::SuperValue createReportJSON() const;

  // The wheel through which the status task is added (tests); the default wheel otherwise.
  void ConfigTaskScheduler(FixedIntervalScheduler scheduler) { task_->ConfigScheduler(std::move(scheduler)); }
  int64_t TaskInterval() const { return task_->Interval(); }
  int64_t TaskIntervalDNA() const { return task_->IntervalDNA(); }

 protected:
  ChannelCore() = default;

  // The channel as a dynamic value (sender of its sends, subscriber id of its subscription).
  utils::Variant Self() const { return utils::Variant(std::const_pointer_cast<utils::Object>(shared_from_this())); }
  // Sets the release flag, unbinds the target and ends the status task at its next run.
  void MarkReleased();
  // Stores the template; true when it changed.
  bool SetTempl(const std::string& templ);
  // The interval rule on the task "obj_" and the object number.
  void ApplyInterval(int64_t seconds, const StatusFuncs& fns);

  ChannelTarget target_;

 private:
  mutable std::mutex mu_;  // guards owner_ and templ_
  std::weak_ptr<utils::Object> owner_;
  std::string templ_;
  ObjectNumber objdna_;
  std::atomic<int> ReleaseFlag{kLive};
  const std::shared_ptr<StatusTask> task_ = StatusTask::Make();
};

}  // namespace plgbase
