// plgbase: PlgBase, the base of current-generation plug-ins: the plug-in id, the object number
// and the release flag. A plug-in type derives from it (and from the capabilities it offers);
// the base is thereby the plug-in object itself, so the channels that a plug-in owns take the
// object (weak_from_this()) as their owner.
//
// Contract of a plug-in type built on it: its creator makes the object, the registry then calls
// SetPlugID and, when offered, OnCreate; its ReloadConf passes its channel sections to
// ReloadInputConf / ReloadStatusOConf / ReloadOutputConf; it sends through OutputEx or InputEx and
// reports through StatusOutputEx; its release (OnObjectNotify code 1, or Close) stops its own work
// and then calls Release, which releases and drops the three channels (a later ReloadInputConf
// and the others make new ones; the release flag stays set).
//
// Threads: every member may be used from any thread. The object number is drawn once, on first
// demand, even when two threads ask at the same moment.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "foundation/core/error.h"
#include "foundation/core/object.h"
#include "foundation/text/stringer.h"
#include "host/channels/inner_ex.h"
#include "host/channels/inner_output.h"
#include "host/plugs/plug_caps.h"
#include "runtime/hub/subscribe_caps.h"
#include "wrapper/super_value.h"

namespace plgbase {

class PlgBase : public utils::Object,
                public IPlugin_SetID,
                public IPlugin_GetPlugID,
                public IClose,
                public utils::IStringer {
 public:
  static constexpr int kLive = 0;
  static constexpr int kReleased = 1;

  // Sets the id, then draws the object number when it is still 0.
  void SetPlugID(const std::string& id) override;
  std::string GetPlugID() const override;
  std::string String() const override { return GetPlugID(); }

  // The object number, drawn from the process-wide counter (utils::NextObjectDNA) when still 0.
  uint32_t CheckDNA();
  bool IsRelease() const { return ReleaseFlag.load() == kReleased; }

  // Marks the plug-in released, for good, then releases and drops its channels.
  void Release();

  // ---- Channels; the owner of the input and status channels is this plug-in ----
  // No section: nothing. Else makes the input channel on first use, applies the section and
  // subscribes from it with cb; a failed subscription is logged by the channel, not returned.
  utils::Error ReloadInputConf(const wrapper::SuperValue& section, utils::SubscribeCallback cb);
  // No section: none. Else makes the status channel on first use and applies the section.
  utils::Error ReloadStatusOConf(const wrapper::SuperValue& section, const StatusFuncs& fns);
  // Makes the output channel (without an owner) on first use and applies the section.
  utils::Error ReloadOutputConf(const wrapper::SuperValue& section);
  // The channels, or null while not made or after Release.
  std::shared_ptr<InnerEx> InputEx() const;
  std::shared_ptr<InnerOutput> StatusOutputEx() const;
  std::shared_ptr<InnerEx> OutputEx() const;
  // Release, then success.
  utils::Error Close() override;

 private:
  // The channel in field, made by make() when there is none yet.
  template <class Channel, class Make>
  std::shared_ptr<Channel> LockedChannel(std::shared_ptr<Channel>& field, Make make);

  mutable std::mutex mu_;  // guards PlugId and the three channel fields
  std::string PlugId;
  std::shared_ptr<InnerEx> InputEx_;
  std::shared_ptr<InnerOutput> StatusOutputEx_;
  std::shared_ptr<InnerEx> OutputEx_;
  std::atomic<uint32_t> PlugDNA{0};
  std::atomic<int> ReleaseFlag{kLive};
};

}  // namespace plgbase
