// plgbase: ChannelTarget, the plug-in that a channel names by id, bound from the registry "plugs"
// when first needed.
//
// Get() returns the bound target, or binds one: the object that the id's holder has now. A bound
// target is kept only while it is still that holder's object: once the holder has been emptied or
// given a new object (the old one released by the registry), or the object is gone, the next Get()
// binds again, so a channel never sends into a plug-in that the registry has let go. A target set
// by hand (Set) is kept while it lives. The channel holds its target weakly and never keeps a
// plug-in alive.
//
// Threads: every member may be used from any thread; no lock is held while looking up.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "foundation/core/object.h"
#include "foundation/registry/obj_pojo.h"

namespace plgbase {

class ChannelTarget {
 public:
  std::string Id() const;
  // Stores the id and binds the holder's object at once (none when there is none yet).
  void BindId(const std::string& id);
  // Binds obj by hand (null: unbound); the id stays.
  void Set(const utils::ObjectRef& obj);
  void Clear() { Set(nullptr); }

  // The bound target, bound (again) by id when needed; null when the id names no object.
  utils::ObjectRef Get();
  // The bound target as it is, without looking up; null when none is bound or it is gone.
  utils::ObjectRef Peek() const;

 private:
  struct Binding {
    std::weak_ptr<utils::Object> obj;
    std::weak_ptr<utils::ObjPojo> holder;  // empty for a target set by hand
    bool by_hand = false;
  };
  static bool StillValid(const Binding& b, const utils::ObjectRef& obj);
  static Binding LookUp(const std::string& id, utils::ObjectRef* obj);

  mutable std::mutex mu_;
  std::string id_;
  Binding bound_;
};

}  // namespace plgbase
