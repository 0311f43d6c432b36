// plgbase: the capabilities through which the host and the channels talk to plug-ins, besides
// those of the foundation (IObjectNotify, IOnCreate, IConfigSet), the runtime (ISubscribe,
// IGetSubscriber) and the value handle (IReloadConf). A plug-in offers one by deriving from it;
// the host asks at run time with utils::As<I>().
#pragma once

#include <cstdint>
#include <string>

#include "foundation/core/error.h"
#include "foundation/core/object.h"
#include "foundation/text/shared_bytes.h"
#include "foundation/variant/variant.h"
#include "runtime/hub/subscribe_caps.h"
#include "runtime/hub/subscribe_center.h"

namespace plgbase {

using utils::IGetSubscriber;

// The target takes data sent to it itself.
class IDispatchData {
 public:
  virtual ~IDispatchData() = default;
  virtual utils::Error DispatchData(const std::string& topic, const utils::Variant& sender, const utils::Variant& data,
                                    const utils::Variant& tag) = 0;
};

// A target that takes data itself (IDispatchData) may also take shared byte buffers, which it may
// keep and queue without copying their bytes (InnerEx::OutputSharedBytesEx sends them so).
class IDispatchSharedBytes {
 public:
  virtual ~IDispatchSharedBytes() = default;
  virtual utils::Error DispatchSharedBytes(const std::string& topic, const utils::Variant& sender,
                                           const utils::SharedBytes& data, const utils::Variant& tag) = 0;
};

// The target takes a topic with a list of values (the channels always pass exactly one).
class ISendKVs {
 public:
  virtual ~ISendKVs() = default;
  virtual utils::Error SendKVs(const std::string& topic, const utils::VariantList& values) = 0;
};

class IPlugin_GetPlugID {
 public:
  virtual ~IPlugin_GetPlugID() = default;
  virtual std::string GetPlugID() const = 0;
};

// Gives a new object its id; the registry calls it right after creation.
class IPlugin_SetID {
 public:
  virtual ~IPlugin_SetID() = default;
  virtual void SetPlugID(const std::string& id) = 0;
};

// Asked by PlugIsReleased; no plug-in type of the host offers it.
class IPlugUtils {
 public:
  virtual ~IPlugUtils() = default;
  virtual std::string GetPluginID() const = 0;
  virtual int GetReleaseFlag() const = 0;
};

// The close operation by which an object without IObjectNotify is released.
class IClose {
 public:
  virtual ~IClose() = default;
  virtual utils::Error Close() = 0;
};

// The value's own hub when it offers IGetSubscriber; the value itself when it is a hub; else null.
utils::SubscribeCenterRef GetSubscribeFromVal(const utils::Variant& value);

}  // namespace plgbase
