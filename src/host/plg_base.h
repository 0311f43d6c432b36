// plgbase: PlgBase, the base of current-generation plug-ins: the plug-in id, the object number
// and the release flag. A plug-in type derives from it (and from the capabilities it offers);
// the base is thereby the plug-in object itself, so the channels that a plug-in owns take the
// object (weak_from_this()) as their owner.
//
// Contract of a plug-in type built on it: its creator makes the object, the registry then calls
// SetPlugID and, when offered, OnCreate; its ReloadConf applies the configuration; its release
// (OnObjectNotify code 1, or Close) stops its own work and then calls Release.
//
// Threads: every member may be used from any thread. The object number is drawn once, on first
// demand, even when two threads ask at the same moment.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "foundation/error.h"
#include "foundation/object.h"
#include "foundation/stringer.h"
#include "host/plug_caps.h"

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

  // Marks the plug-in released, for good.
  void Release();
  // Release, then success.
  utils::Error Close() override;

 private:
  mutable std::mutex mu_;  // guards PlugId
  std::string PlugId;
  std::atomic<uint32_t> PlugDNA{0};
  std::atomic<int> ReleaseFlag{kLive};
};

}  // namespace plgbase
