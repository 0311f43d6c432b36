// Capabilities that objects made by the creator registry may offer beside utils::Object, and the
// helpers that ask for them at run time.
//
//   class MyPlug : public utils::Object, public utils::IObjectNotify, public utils::IConfigSet {...};
//
// Notification codes: NotifyCodeRelease (the object is being released) and NotifyCodeConfig (data
// is a new configuration).
#pragma once

#include <utility>

#include "foundation/core/error.h"
#include "foundation/core/object.h"
#include "foundation/variant/variant.h"

namespace utils {

inline constexpr int NotifyCodeRelease = 1;
inline constexpr int NotifyCodeConfig = 2;

// Takes a new configuration; UnChangedErr() says that nothing changed.
class IConfigSet {
 public:
  virtual ~IConfigSet() = default;
  virtual Error SetConfig(const Variant& conf) = 0;
};

class IObjectNotify {
 public:
  virtual ~IObjectNotify() = default;
  virtual Result<Variant> OnObjectNotify(const Variant& sender, int code, const Variant& data) = 0;
};

// Called by the plug-in host right after a new object is made and has its id.
class IOnCreate {
 public:
  virtual ~IOnCreate() = default;
  virtual void OnCreate() = 0;
};

// Answers a numbered value query of another object.
class IGetValue {
 public:
  virtual ~IGetValue() = default;
  virtual Variant GetValue(int code, const VariantList& args) = 0;
};

// (true, SetConfig's error) when obj offers IConfigSet; else (false, none).
std::pair<bool, Error> TrySetConfig(const ObjectRef& obj, const Variant& conf);

struct NotifyResult {
  bool implemented = false;
  Variant value;
  Error err;
};
// OnObjectNotify's answer when obj is present and offers IObjectNotify; else not implemented.
NotifyResult TryObjectNotify(const ObjectRef& obj, const Variant& sender, int code, const Variant& data);

}  // namespace utils
