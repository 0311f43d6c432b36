// plugins::BaseChannels: the input and status channels that a current-generation plug-in's base
// owns. The input channel subscribes at its target from the "input" section; the status channel
// publishes the plug-in's status record from the "status-o" section. Both are made on the first
// configuration that carries their section, with the plug-in as owner, and are released (and
// dropped) together; a later configuration makes new ones.
//
// Threads: every member may be used from any thread; no lock is held while a channel is called.
#pragma once

#include <memory>
#include <mutex>

#include "foundation/error.h"
#include "foundation/object.h"
#include "host/inner_ex.h"
#include "host/inner_output.h"
#include "host/status_task.h"
#include "runtime/subscribe_caps.h"
#include "wrapper/super_value.h"

namespace plugins {

class BaseChannels {
 public:
  // Nothing without a section; else the section is applied and subscribed from (its "topic").
  void ReloadInputConf(const utils::ObjectRef& owner, const wrapper::SuperValue& section,
                       utils::SubscribeCallback cb);
  // Nothing without a section; else the section is applied with the status functions.
  utils::Error ReloadStatusOConf(const utils::ObjectRef& owner, const wrapper::SuperValue& section,
                                 const plgbase::StatusFuncs& fns);
  std::shared_ptr<plgbase::InnerEx> InputEx() const;
  std::shared_ptr<plgbase::InnerOutput> StatusOutputEx() const;
  // Releases both channels (the subscription is dropped, the status task ends) and drops them.
  void Release();

 private:
  mutable std::mutex mu_;  // guards the two channels
  std::shared_ptr<plgbase::InnerEx> input_;
  std::shared_ptr<plgbase::InnerOutput> status_;
};

}  // namespace plugins
