#include "runtime/pool/multi_group_task_sign.h"

#include <cstdio>
#include <vector>

#include "foundation/text/date_helpers.h"
#include "foundation/threads/thread.h"
#include "foundation/variant/sprintf.h"
#include "runtime/pool/multi_group_task.h"

namespace utils {

// ---- MultiGroupTaskSignGroup ----

bool MultiGroupTaskSignGroup::Add(const MultiGroupTaskSignRecRef& rec) {
  std::lock_guard lock(mu_);
  return list_.emplace(rec->id, rec).second;
}

MultiGroupTaskSignRecRef MultiGroupTaskSignGroup::Remove(const Variant& signal_id) {
  std::lock_guard lock(mu_);
  auto it = list_.find(signal_id);
  if (it == list_.end()) return nullptr;
  MultiGroupTaskSignRecRef rec = std::move(it->second);
  list_.erase(it);
  return rec;
}

int MultiGroupTaskSignGroup::Count() const {
  std::lock_guard lock(mu_);
  return static_cast<int>(list_.size());
}

int MultiGroupTaskSignGroup::Execute(const MultiGroupTaskRec& rec) {
  constexpr Duration kBlockedWarn = 10 * Second;
  int32_t expected = 0;
  if (!dispflag_.compare_exchange_strong(expected, 1, std::memory_order_acquire)) {
    std::lock_guard lock(mu_);
    if (clock_->Now().Sub(lastdisp_t_) > kBlockedWarn) {
      std::fputs(Sprintf("[%s][警告]信号组[%v]逻辑执行堵塞, lastdispinfo:%s\r\n", NowString(), groupid_, lastdispstr_)
                     .c_str(),
                 stderr);
    }
    return -1;
  }
  std::vector<MultiGroupTaskSignRecRef> signals;
  {
    std::lock_guard lock(mu_);
    lastdisp_t_ = clock_->Now();
    lastdispstr_ = Sprintf("[%s] goid:%d, groupid:%v\r\n", NowString(), GetCurrentTaskID(), groupid_);
    for (const auto& [id, sig] : list_) {
      lastdispstr_ += Sprintf("  ->[%s]key:%v\r\n", NowString(), id);
      signals.push_back(sig);
    }
  }
  struct ClearFlag {  // also when a callback fails
    std::atomic<int32_t>& flag;
    ~ClearFlag() { flag.store(0, std::memory_order_release); }
  } clear{dispflag_};
  for (const auto& sig : signals) {
    if (sig->cb) sig->cb(rec.Args);
  }
  return static_cast<int>(signals.size());
}

// ---- Pool operations ----

MultiGroupTaskSignGroupRef MultiGroupTask::checkGetSignGroup(const Variant& group_id, bool create) {
  auto it = signGroupMap_.find(group_id);
  if (it != signGroupMap_.end()) return it->second;
  if (!create) return nullptr;
  auto group = std::make_shared<MultiGroupTaskSignGroup>(group_id, clock_);
  signGroupMap_.emplace(group_id, group);
  return group;
}

bool MultiGroupTask::SignRegister(const Variant& signal_id, const Variant& group_id, SignFunc cb) {
  std::lock_guard lock(sign_mu_);
  if (signMap_.count(signal_id) != 0) return false;
  auto rec = std::make_shared<MultiGroupTaskSignRec>(MultiGroupTaskSignRec{signal_id, group_id, std::move(cb)});
  signMap_.emplace(signal_id, rec);
  checkGetSignGroup(group_id, true)->Add(rec);
  return true;
}

bool MultiGroupTask::SignUnRegister(const Variant& signal_id) {
  // Declared before the lock: the callback and the group (whose ids may hold objects) are
  // destroyed once the lock is given up, so a destructor they run cannot meet it.
  MultiGroupTaskSignRecRef rec, in_group;
  MultiGroupTaskSignGroupRef group;
  std::lock_guard lock(sign_mu_);
  auto it = signMap_.find(signal_id);
  if (it == signMap_.end()) return false;
  rec = std::move(it->second);
  signMap_.erase(it);
  group = checkGetSignGroup(rec->groupid, false);
  if (!group) return false;
  in_group = group->Remove(signal_id);
  if (config_remove_flag_.load(std::memory_order_relaxed) == 0 && group->Count() == 0) {
    signGroupMap_.erase(rec->groupid);
  }
  return true;
}

bool MultiGroupTask::SignTrigger(const Variant& group_id, SignDoneFunc done, VariantList args) {
  {
    std::lock_guard lock(sign_mu_);
    if (!checkGetSignGroup(group_id, false)) return false;
  }
  auto rec = MakeTaskRec<MultiGroupTaskRec>(
      std::move(done),
      [weak = weak_from_this()](MultiGroupTaskRec& r) {
        if (auto pool = weak.lock()) pool->onSignTask(r);
      },
      std::move(args));
  (void)PostTask(group_id, std::move(rec));  // a refused trigger is dropped without a message
  return true;
}

void MultiGroupTask::onSignTask(MultiGroupTaskRec& rec) {
  MultiGroupTaskSignGroupRef group;
  {
    std::lock_guard lock(sign_mu_);
    group = checkGetSignGroup(rec.groupID, false);
  }
  if (!group) return;
  const int n = group->Execute(rec);
  if (auto* done = std::get_if<SignDoneFunc>(&rec.paramFunc); done && *done) (*done)(group->groupid(), n);
}

int MultiGroupTask::SignCount() const {
  std::lock_guard lock(sign_mu_);
  return static_cast<int>(signMap_.size());
}

int MultiGroupTask::SignGroupCount() const {
  std::lock_guard lock(sign_mu_);
  return static_cast<int>(signGroupMap_.size());
}

void MultiGroupTask::CleanUseless() {
  std::vector<MultiGroupTaskSignGroupRef> removed;  // destroyed after the lock is given up
  std::lock_guard lock(sign_mu_);
  for (auto it = signGroupMap_.begin(); it != signGroupMap_.end();) {
    if (it->second->Count() == 0) {
      removed.push_back(std::move(it->second));
      it = signGroupMap_.erase(it);
    } else {
      ++it;
    }
  }
}

void MultiGroupTask::ConfigRemoveFlag(int flag) { config_remove_flag_.store(flag, std::memory_order_relaxed); }

}  // namespace utils
