// ObjPojo: the holder of one named object (a plug-in) in a registry group. It keeps the type name
// it was last asked for ("NONE" or empty: no object) and the current object, makes the object
// through the creator registry with the holder's id as the one argument, and releases it when
// the type changes or the program ends. Release and create callbacks take the object; either may
// be empty.
//
// Threads: every method may be called from any thread. Two loads of one holder never make two
// objects: a per-holder load lock is held from the type check through the creator call (and, in
// ReloadConfEx, the first configuration of the new object, which nobody else can see yet) until
// the new object is stored. It is not held while the old object is released (notification and
// release callback), nor while the create callback runs or a stored object is configured, so those
// may load this holder again without deadlock. Releasing happens between two turns of the lock;
// after it the holder looks again: when another load of the same type has made the object
// meanwhile, that object is kept; when a later load asked for another type, the later one decides.
// GetObject and ObjType never wait for the load lock, so a creator may look anything up; a
// creator must not load its own holder (it would wait on itself).
//
// CheckGetObjPojoByGroup / FindObjPojoByGroup find holders in a GSyncMapGroup by id.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/containers/sync_map_group.h"
#include "foundation/core/error.h"
#include "foundation/core/object.h"
#include "foundation/variant/variant.h"

namespace utils {

class ObjPojo : public Object {
 public:
  using ObjCallback = std::function<void(const ObjectRef&)>;

  explicit ObjPojo(std::string id) : id_(std::move(id)) {}

  // Keeps an object of this type; otherwise releases the old one (release callback only), and for
  // a type other than "NONE" and "" creates a new one and hands it to create. A creator's error
  // is returned; the holder then stays empty with the new type, so the next call tries again.
  Error CheckInnerObject(const std::string& objtype, const ObjCallback& release, const ObjCallback& create);

  // Notifies the object with NotifyCodeRelease (sender: this holder), hands it to release and
  // forgets it; the type stays. Always succeeds.
  Error ReleaseObj(const ObjCallback& release);

  // An object of this type is configured (IConfigSet first, else a NotifyCodeConfig notification)
  // and that error returned as it is, UnChangedErr() included. Otherwise the old object is
  // released as by ReleaseObj, and for a type other than "NONE" and "" a new one is created and
  // configured (UnChangedErr() counts as success; any other error drops the new object unseen),
  // stored, and handed to create.
  Error ReloadConfEx(const std::string& objtype, const Variant& conf, const ObjCallback& release,
                     const ObjCallback& create);
  Error ReloadConf(const std::string& objtype, const Variant& conf) {
    return ReloadConfEx(objtype, conf, nullptr, nullptr);
  }

  ObjectRef GetObject() const;
  std::string ObjType() const;
  const std::string& Id() const { return id_; }

 private:
  enum class Step { Keep, Create, Done };

  // With load_ locked: keeps an object of the type (into *kept), or takes the old object out,
  // sets the type and releases the old object with load_ unlocked meanwhile. Create: the caller
  // is to make an object of the type, still under load_.
  Step Prepare(std::unique_lock<std::mutex>& load, const std::string& objtype, bool notify_release,
               const ObjCallback& release, ObjectRef* kept);
  Error Configure(const ObjectRef& obj, const Variant& conf);
  Variant Sender();
  void Publish(ObjectRef obj);

  const std::string id_;
  std::mutex load_mu_;           // held across check-and-create
  mutable std::mutex state_mu_;  // guards objtype_ and obj_; never held while calling out
  std::string objtype_;
  ObjectRef obj_;
};

// The holder stored under id, made (no type, no object) and stored when absent; concurrent
// callers get the same holder. Null only when something other than a holder is stored there.
std::shared_ptr<ObjPojo> CheckGetObjPojoByGroup(GSyncMapGroup& group, const std::string& id);

// The holder stored under id, or null.
std::shared_ptr<ObjPojo> FindObjPojoByGroup(const GSyncMapGroup& group, const std::string& id);

}  // namespace utils
