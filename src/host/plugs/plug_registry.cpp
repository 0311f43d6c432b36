#include "host/plugs/plug_registry.h"

#include <cxxabi.h>

#include <deque>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "foundation/core/no_destructor.h"
#include "foundation/registry/obj_pojo.h"
#include "foundation/registry/object_caps.h"
#include "foundation/threads/panic.h"
#include "host/plugs/conf_check.h"
#include "host/plugs/item_targets.h"
#include "host/plugs/plug_caps.h"
#include "host/plugs/plug_change_log.h"

namespace plgbase {
namespace {

// Runs a call into a plug-in; a failure it throws is written to the dump file and comes back as
// an error with the failure's text, so that one faulty plug-in cannot end the load path.
template <class Fn>
utils::Error GuardPlugCall(Fn&& fn) {
  try {
    return fn();
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    const utils::PanicInfo failure = utils::CurrentPanicInfo();
    utils::PanicHandler(failure);
    return utils::Error::New(failure.value.String());
  }
}

// Pushes the load's change-log record however the path ends (FinishLoad: at once, or at the end
// of this thread's round, after the targets of a configuration that was applied are looked up).
class ChangeLogScope {
 public:
  explicit ChangeLogScope(PlugChangedLogRec rec) : rec_(std::move(rec)) {}
  ~ChangeLogScope() {
    if (rec_.err) targets_.clear();  // nothing was applied: no target to look up
    FinishLoad(std::move(rec_), std::move(targets_));
  }
  ChangeLogScope(const ChangeLogScope&) = delete;
  ChangeLogScope& operator=(const ChangeLogScope&) = delete;
  void SetErr(utils::Error err) { rec_.err = std::move(err); }
  void SetWarnings(const std::vector<std::string>& warnings) {
    for (const std::string& w : warnings) rec_.warn += (rec_.warn.empty() ? "" : "; ") + w;
  }
  void SetTargets(std::vector<TargetRef> targets) { targets_ = std::move(targets); }

 private:
  PlugChangedLogRec rec_;
  std::vector<TargetRef> targets_;
};

// A load's hold on the holder of its id, and the bound on holders that failed creations left
// empty. Such a holder stays (the status page shows its type with no object) among the newest
// kMaxFailedHolders of them; beyond that the oldest goes, unless it has an object again or a
// load of its id is under way, so ids that never made a plug-in (40 000 distinct failed ids
// held ~190 B each) are not kept for ever. The count of loads under way, the lookup and the
// list of failed ids share one lock, so no load can be using a holder that goes.
class HolderLease {
 public:
  explicit HolderLease(const std::string& id) : id_(id) {
    std::lock_guard lock(Mu());
    ++Loads()[id_];
    holder_ = utils::CheckGetObjPojoByGroup(Plugs(), id_);
  }
  ~HolderLease() {
    std::lock_guard lock(Mu());
    auto it = Loads().find(id_);
    if (--it->second == 0) Loads().erase(it);
    if (!failed_ || !LeftEmpty(holder_)) return;
    FailedIds& failed = Failed();
    if (!failed.held.insert(id_).second) return;
    failed.order.push_back(id_);
    while (failed.order.size() > kMaxFailedHolders) {
      const std::string oldest = std::move(failed.order.front());
      failed.order.pop_front();
      failed.held.erase(oldest);
      if (Loads().contains(oldest)) continue;  // that load lists it again if it fails
      if (LeftEmpty(utils::FindObjPojoByGroup(Plugs(), oldest))) Plugs().Remove(utils::Variant(oldest));
    }
  }
  HolderLease(const HolderLease&) = delete;
  HolderLease& operator=(const HolderLease&) = delete;

  const std::shared_ptr<utils::ObjPojo>& holder() const { return holder_; }
  void CreationFailed() { failed_ = true; }

 private:
  struct FailedIds {
    std::deque<std::string> order;  // oldest first
    std::unordered_set<std::string> held;
  };
  // A holder with a type it could not make: no object, and a type other than "NONE" or "".
  static bool LeftEmpty(const std::shared_ptr<utils::ObjPojo>& holder) {
    if (!holder || holder->GetObject() != nullptr) return false;
    const std::string type = holder->ObjType();
    return !type.empty() && type != "NONE";
  }
  static std::mutex& Mu() {
    static std::mutex mu;
    return mu;
  }
  static std::unordered_map<std::string, int>& Loads() {  // guarded by Mu()
    static utils::NoDestructor<std::unordered_map<std::string, int>> loads;
    return *loads;
  }
  static FailedIds& Failed() {  // guarded by Mu()
    static utils::NoDestructor<FailedIds> failed;
    return *failed;
  }

  const std::string id_;
  std::shared_ptr<utils::ObjPojo> holder_;
  bool failed_ = false;
};

void ReleaseReplaced(const std::shared_ptr<utils::ObjPojo>& holder, const utils::ObjectRef& old) {
  GuardPlugCall([&] {
    if (!utils::TryObjectNotify(old, utils::Variant(holder), utils::NotifyCodeRelease, {}).implemented) {
      if (auto* closer = utils::As<IClose>(old)) closer->Close();
    }
    return utils::Error();
  });
  PlugEventCenter()->DispatchData(kTopicPlugRelease, utils::Variant(old), utils::Variant(holder->Id()), {});
}

void OnCreated(const std::string& id, const utils::ObjectRef& obj) {
  if (auto* plug = utils::As<IPlugin_SetID>(obj)) plug->SetPlugID(id);
  if (auto* created = utils::As<utils::IOnCreate>(obj)) created->OnCreate();
}

}  // namespace

utils::GSyncMapGroup& Plugs() {
  static const std::shared_ptr<utils::GSyncMapGroup> group = utils::DefaultGSyncMap().CheckGetGroup(kPlugsGroup);
  return *group;
}

const utils::SubscribeCenterRef& PlugEventCenter() {
  static const utils::SubscribeCenterRef center = [] {
    utils::SubscribeCenterRef hub = utils::NewSubscribeCenter();
    hub->ConfigDispMode(utils::SubscribeCenter::kDispPlain);
    return hub;
  }();
  return center;
}

utils::Error innerReloadConf(const utils::ObjectRef& obj, const wrapper::SuperValue& conf) {
  utils::Error err;
  if (auto* reload = utils::As<wrapper::IReloadConf>(obj)) {
    err = reload->ReloadConf(conf);
  } else if (auto* set = utils::As<utils::IConfigSet>(obj)) {
    err = set->SetConfig(utils::Variant(conf));
  } else if (auto* notify = utils::As<utils::IObjectNotify>(obj)) {
    err = notify->OnObjectNotify({}, utils::NotifyCodeConfig, utils::Variant(conf)).err;
  }
  return utils::IsOkOrUnchanged(err) ? utils::Error() : err;
}

PlugLoadResult innerPlgCheckReloadConf(const std::string& id, const std::string& type, const wrapper::SuperValue& conf) {
  ChangeLogScope log(PlugChangedLogRec::Begin(id, type, conf));
  if (utils::Error bad = CheckConfiguredAddresses(id, type, conf)) {
    log.SetErr(bad);
    return {nullptr, kCodeConfigFailed, bad};
  }
  // Read against the keys the type declares before anything is made or applied.
  ConfCheck checked = CheckConf(id, type, conf);
  log.SetWarnings(checked.warnings);
  if (checked.refused) {
    log.SetErr(checked.refused);
    return {nullptr, kCodeConfigFailed, checked.refused};
  }
  log.SetTargets(std::move(checked.targets));
  HolderLease lease(id);
  const std::shared_ptr<utils::ObjPojo>& holder = lease.holder();
  if (!holder) {
    utils::Error err = utils::Error::New("[" + id + "] is not a plug-in holder");
    log.SetErr(err);
    return {nullptr, 0, err};
  }

  const utils::Error created = GuardPlugCall([&] {
    return holder->CheckInnerObject(
        type, [&](const utils::ObjectRef& old) { ReleaseReplaced(holder, old); },
        [&](const utils::ObjectRef& obj) { OnCreated(id, obj); });
  });
  // A creator's UnChangedErr() ends the load as a failure would, without an error.
  if (created) {
    lease.CreationFailed();
    if (created == utils::UnChangedErr()) return {};
    log.SetErr(created);
    return {nullptr, 0, created};
  }

  const utils::ObjectRef obj = holder->GetObject();
  const utils::Error err = GuardPlugCall([&] { return innerReloadConf(obj, conf); });
  log.SetErr(err);
  if (err) return {nullptr, kCodeConfigFailed, err};
  PlugEventCenter()->DispatchData(kTopicPlugChanged, obj ? utils::Variant(obj) : utils::Variant(), utils::Variant(id), {});
  return {obj, 0, {}};
}

utils::ObjectRef FindPluginByID(const std::string& id) {
  const std::shared_ptr<utils::ObjPojo> holder = utils::FindObjPojoByGroup(Plugs(), id);
  return holder ? holder->GetObject() : nullptr;
}

int PlugIsReleased(const utils::Variant& value) {
  if (value.IsNone()) return 1;
  const utils::ObjectRef* obj = value.Get<utils::ObjectRef>();
  if (obj == nullptr) return -1;
  if (auto* plug = utils::As<IPlugUtils>(*obj)) return plug->GetReleaseFlag();
  return -1;
}

void DeferPlugs() {
  Plugs().Range([](const utils::Variant& key, const utils::Variant& value) {
    const utils::ObjectRef* obj = value.Get<utils::ObjectRef>();
    if (auto holder = obj ? std::dynamic_pointer_cast<utils::ObjPojo>(*obj) : nullptr) {
      GuardPlugCall([&] { return holder->ReleaseObj(nullptr); });
    }
    Plugs().Remove(key);
    return true;
  });
}

}  // namespace plgbase
