// Object: the root of every plug-in, channel and other numbered object of the host. Capabilities
// (IObjectNotify, IReloadConf ...) are abstract classes that an object also derives from; callers
// ask for them at run time with As<I>() or ProbeFirst<I1, I2, ...>() in the order they need.
//
// NextObjectDNA draws from the one process-wide 32-bit object-number counter; the first number
// drawn is 1, and no two numbered objects of the process share a number.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

namespace utils {

class Object : public std::enable_shared_from_this<Object> {
 public:
  virtual ~Object() = default;
};

using ObjectRef = std::shared_ptr<Object>;

uint32_t NextObjectDNA();

// The capability I of an object, or null when it does not offer it.
template <class I>
I* As(Object* obj) {
  return dynamic_cast<I*>(obj);
}
template <class I>
I* As(const ObjectRef& obj) {
  return dynamic_cast<I*>(obj.get());
}

// Calls fn with the first of the capabilities I... (in the order given) that obj offers.
// Returns false, without calling fn, when obj is null or offers none of them.
template <class... I, class Fn>
bool ProbeFirst(Object* obj, Fn&& fn) {
  if (obj == nullptr) return false;
  bool done = false;
  ((!done && [&] {
     if (auto* cap = dynamic_cast<I*>(obj)) {
       fn(*cap);
       done = true;
     }
     return done;
   }()) ||
   ...);
  return done;
}

}  // namespace utils
