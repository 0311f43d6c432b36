#include "host/channels/channel_target.h"

#include "foundation/core/locked_field.h"
#include "host/plugs/plug_registry.h"

namespace plgbase {

std::string ChannelTarget::Id() const { return utils::ReadLocked(mu_, id_); }

ChannelTarget::Binding ChannelTarget::LookUp(const std::string& id, utils::ObjectRef* obj) {
  Binding b;
  auto holder = utils::FindObjPojoByGroup(Plugs(), id);
  if (!holder) return b;
  *obj = holder->GetObject();
  b.obj = *obj;
  b.holder = holder;
  return b;
}

void ChannelTarget::BindId(const std::string& id) {
  utils::ObjectRef obj;
  Binding b = LookUp(id, &obj);
  std::lock_guard lock(mu_);
  id_ = id;
  bound_ = std::move(b);
}

void ChannelTarget::Set(const utils::ObjectRef& obj) {
  utils::WriteLocked(mu_, bound_, Binding{obj, {}, obj != nullptr});
}

bool ChannelTarget::StillValid(const Binding& b, const utils::ObjectRef& obj) {
  if (!obj) return false;
  if (b.by_hand) return true;
  auto holder = b.holder.lock();
  return holder && holder->GetObject() == obj;
}

utils::ObjectRef ChannelTarget::Peek() const { return utils::ReadLocked(mu_, bound_.obj).lock(); }

utils::ObjectRef ChannelTarget::Get() {
  std::string id;
  Binding was;
  {
    std::lock_guard lock(mu_);
    id = id_;
    was = bound_;
  }
  if (auto obj = was.obj.lock(); StillValid(was, obj)) return obj;
  utils::ObjectRef obj;
  Binding b = LookUp(id, &obj);
  std::lock_guard lock(mu_);
  // Another thread may have bound anew or changed the id meanwhile; only the binding that was
  // looked at is replaced.
  const bool unchanged = !bound_.obj.owner_before(was.obj) && !was.obj.owner_before(bound_.obj) &&
                         bound_.by_hand == was.by_hand;
  if (id_ == id && unchanged) bound_ = std::move(b);
  return obj;
}

}  // namespace plgbase
