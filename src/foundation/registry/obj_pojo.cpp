#include "foundation/registry/obj_pojo.h"

#include <utility>

#include "foundation/core/locked_field.h"
#include "foundation/registry/create_factory.h"
#include "foundation/registry/object_caps.h"

namespace utils {

namespace {

bool IsNoObjectType(const std::string& objtype) { return objtype.empty() || objtype == "NONE"; }

std::shared_ptr<ObjPojo> AsPojo(const Variant& v) {
  const ObjectRef* obj = v.Get<ObjectRef>();
  return obj ? std::dynamic_pointer_cast<ObjPojo>(*obj) : nullptr;
}

}  // namespace

ObjPojo::Step ObjPojo::Prepare(std::unique_lock<std::mutex>& load, const std::string& objtype,
                               bool notify_release, const ObjCallback& release, ObjectRef* kept) {
  ObjectRef old;
  {
    std::lock_guard state(state_mu_);
    if (obj_ && objtype_ == objtype) {
      *kept = obj_;
      return Step::Keep;
    }
    old = std::exchange(obj_, nullptr);
    objtype_ = objtype;
  }
  if (old) {
    load.unlock();
    if (notify_release) TryObjectNotify(old, Sender(), NotifyCodeRelease, Variant());
    if (release) release(old);
    old.reset();
    load.lock();
    std::lock_guard state(state_mu_);
    if (objtype_ != objtype) return Step::Done;  // a later load of another type decides
    if (obj_) {
      *kept = obj_;  // another load of this type made it meanwhile
      return Step::Keep;
    }
  }
  return IsNoObjectType(objtype) ? Step::Done : Step::Create;
}

Error ObjPojo::CheckInnerObject(const std::string& objtype, const ObjCallback& release,
                                const ObjCallback& create) {
  std::unique_lock load(load_mu_);
  ObjectRef obj;
  if (Prepare(load, objtype, false, release, &obj) != Step::Create) return {};
  auto [made, err] = CreateInstance(objtype, {Variant(id_)});
  if (err) return err;
  Publish(made);
  load.unlock();
  if (create) create(made);
  return {};
}

Error ObjPojo::ReleaseObj(const ObjCallback& release) {
  ObjectRef old;
  {
    std::lock_guard load(load_mu_);  // waits for a creation under way, so its object is released too
    std::lock_guard state(state_mu_);
    old = std::exchange(obj_, nullptr);
  }
  if (old) {
    TryObjectNotify(old, Sender(), NotifyCodeRelease, Variant());
    if (release) release(old);
  }
  return {};
}

Error ObjPojo::ReloadConfEx(const std::string& objtype, const Variant& conf, const ObjCallback& release,
                            const ObjCallback& create) {
  std::unique_lock load(load_mu_);
  ObjectRef obj;
  switch (Prepare(load, objtype, true, release, &obj)) {
    case Step::Keep:
      load.unlock();
      return Configure(obj, conf);
    case Step::Done:
      return {};
    case Step::Create:
      break;
  }
  auto [made, err] = CreateInstance(objtype, {Variant(id_)});
  if (err) return err;
  if (Error e = Configure(made, conf); !IsOkOrUnchanged(e)) {
    load.unlock();
    return e;
  }
  Publish(made);
  load.unlock();
  if (create) create(made);
  return {};
}

Error ObjPojo::Configure(const ObjectRef& obj, const Variant& conf) {
  if (auto [implemented, err] = TrySetConfig(obj, conf); implemented) return err;
  return TryObjectNotify(obj, Sender(), NotifyCodeConfig, conf).err;
}

Variant ObjPojo::Sender() {
  ObjectRef self = weak_from_this().lock();
  return self ? Variant(std::move(self)) : Variant();
}

void ObjPojo::Publish(ObjectRef obj) { WriteLocked(state_mu_, obj_, std::move(obj)); }

ObjectRef ObjPojo::GetObject() const { return ReadLocked(state_mu_, obj_); }

std::string ObjPojo::ObjType() const { return ReadLocked(state_mu_, objtype_); }

std::shared_ptr<ObjPojo> CheckGetObjPojoByGroup(GSyncMapGroup& group, const std::string& id) {
  auto [value, loaded] = group.LoadOrStoreFunc2(
      Variant(id), [&id] { return Variant(std::make_shared<ObjPojo>(id)); }, nullptr);
  return AsPojo(value);
}

std::shared_ptr<ObjPojo> FindObjPojoByGroup(const GSyncMapGroup& group, const std::string& id) {
  return AsPojo(group.Get(Variant(id), Variant()));
}

}  // namespace utils
