// plgbasev0: ProjBaseProduce, the older base of plug-ins that produce output: ProjBasePlugin
// plus an output target whose hub receives every output.
//
//   "output.id"     non-empty: the output target, looked up now; its hub (IGetSubscriber, or
//                   the target itself when it is a hub) becomes the output hub. A new id first
//                   forgets the previous hub, so outputs never go on to the hub of a target that
//                   is no longer configured.
//   "output.topic"  non-empty: the output topic (the plug-in id until one is set)
//   "output.tag"    present: the tag of OutputBuffer (its text)
//
// Outputs dispatch the buffer on the output hub under the output topic; without a hub nothing
// is sent (a target without a hub receives nothing). Once the plug-in is released, the hub is
// forgotten and nothing more is sent. Target and hub are held weakly.
//
// Threads: every member may be used from any thread; no lock is held while a hub is called.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "foundation/core/error.h"
#include "foundation/core/object.h"
#include "foundation/variant/variant.h"
#include "host/bases/proj_base_plugin.h"
#include "runtime/hub/subscribe_center.h"
#include "wrapper/super_value.h"

namespace plgbasev0 {

class ProjBaseProduce : public ProjBasePlugin {
 public:
  // Sets the id (without drawing the object number); an empty output topic becomes the id.
  void SetPlugID(const std::string& id) override;

  // The output target; its hub becomes the output hub when it has one, else the hub stays.
  void SetOutex(const utils::ObjectRef& target);
  void SetConsumeSubscriber(const utils::SubscribeCenterRef& hub);
  // The "output" keys; the error is always none.
  utils::Error ReloadOuptputConf(const wrapper::SuperValue& conf);

  void OutputBuffer(const utils::Variant& buf);
  void OutputBufferEx(const utils::Variant& buf, const utils::Variant& sender, const utils::Variant& tag);
  void OutputBufferTag(const utils::Variant& buf, const utils::Variant& tag);

  utils::ObjectRef OutEx() const;
  utils::SubscribeCenterRef OutSC() const;
  std::string OutTopic() const;
  utils::Variant OutTag() const;

 protected:
  ProjBaseProduce() = default;

 private:
  // The output hub of a live plug-in; forgotten once the plug-in is released.
  utils::SubscribeCenterRef LiveHub();

  mutable std::mutex out_mu_;  // guards the output fields
  std::string out_ex_plugid;
  std::weak_ptr<utils::Object> out_ex;
  std::weak_ptr<utils::SubscribeCenter> out_sc;
  std::string out_topic;
  utils::Variant out_tag;
};

}  // namespace plgbasev0
