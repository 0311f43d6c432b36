#include "runtime/core/block_counter.h"

#include <algorithm>
#include <vector>

#include "foundation/core/locked_field.h"
#include "foundation/text/date_helpers.h"
#include "foundation/threads/stack_trace.h"
#include "foundation/variant/sprintf.h"
#include "runtime/core/debug_mode.h"

namespace utils {
namespace {
std::atomic<uint64_t> g_use_id{0};
}

BlockCounterRef NewBlockCounter(int32_t n) { return std::make_shared<BlockCounter>(n); }

BlockCounter& BlockCounter::ConfigID(std::string id) {
  std::lock_guard lock(mu_);
  id_ = std::move(id);
  return *this;
}

std::string BlockCounter::Id() const { return ReadLocked(mu_, id_); }

int BlockCounter::UseCnt() const {
  std::lock_guard lock(mu_);
  return max_ - free_;
}

int BlockCounter::WaitCnt() const {
  std::lock_guard lock(mu_);
  return static_cast<int>(waiters_.size());
}

BlockCounter::WaiterRef BlockCounter::HandOff() {
  if (free_ == 0 || waiters_.empty()) return nullptr;
  WaiterRef next = std::move(waiters_.front());
  waiters_.pop_front();
  --free_;
  next->granted = true;
  return next;
}

bool BlockCounter::Take(const std::optional<std::chrono::steady_clock::time_point>& deadline) {
  std::unique_lock lock(mu_);
  if (waiters_.empty() && free_ > 0) {
    --free_;
    return true;
  }
  const WaiterRef me = std::make_shared<Waiter>();
  const auto place = waiters_.insert(waiters_.end(), me);
  const auto granted = [&] { return me->granted; };
  if (!deadline) {
    me->cv.wait(lock, granted);
  } else if (!me->cv.wait_until(lock, *deadline, granted)) {
    waiters_.erase(place);  // not granted, so still in line: those behind move up
    return false;
  }
  return true;
}

void BlockCounter::BeginUse() { Take(std::nullopt); }

bool BlockCounter::TryBeginUse() {
  std::lock_guard lock(mu_);
  if (free_ == 0 || !waiters_.empty()) return false;  // never ahead of a waiting taker
  --free_;
  return true;
}

bool BlockCounter::EndUse() {
  WaiterRef next;
  {
    std::lock_guard lock(mu_);
    // Giving back a token that was never taken would exceed the limit; refuse it.
    if (free_ >= max_) return false;
    ++free_;
    next = HandOff();
  }
  if (next) next->cv.notify_one();
  return true;
}

BlockItemRef BlockCounter::Record() {
  // The caller's stack in debug mode only: every database request takes a handle.
  auto item = std::make_shared<BlockItem>(g_use_id.fetch_add(1, std::memory_order_relaxed) + 1,
                                          InDebugMode() ? CapturedStack::Take(2) : CapturedStack(), Time::Now(),
                                          weak_from_this());
  blockMap_.Store(item->id, item);
  return item;
}

BlockItemRef BlockCounter::BeginUse2() {
  Take(std::nullopt);
  return Record();
}

BlockItemRef BlockCounter::BeginUse2For(std::chrono::milliseconds limit) {
  if (!Take(std::chrono::steady_clock::now() + limit)) return nullptr;
  return Record();
}

std::string BlockCounter::String() const {
  std::vector<BlockItemRef> items;
  blockMap_.Range([&](uint64_t, const BlockItemRef& item) {
    items.push_back(item);
    return true;
  });
  std::sort(items.begin(), items.end(), [](const BlockItemRef& a, const BlockItemRef& b) {
    if (!a->beginT.Equal(b->beginT)) return a->beginT.Before(b->beginT);
    return a->id < b->id;
  });
  std::string s = Sprintf("max:%d, block cnt:%d\r\n", max_, UseCnt());
  for (const BlockItemRef& item : items) {
    s += Sprintf("id:%d, start block time:%s, debuginfo:%s, callstack:\r\n%s\r\n\r\n", item->id,
                 DateTimeString2(item->beginT), item->DebugInfo(), item->callstack.Text());
  }
  return s;
}

bool BlockItem::EndUse() {
  if (ended_.exchange(true, std::memory_order_acq_rel)) return false;
  auto owner = owner_.lock();
  if (!owner) return false;
  owner->blockMap_.Delete(id);
  return owner->EndUse();
}

void BlockItem::SetDebugInfo(std::string info) { WriteLocked(mu_, debug_info_, std::move(info)); }

std::string BlockItem::DebugInfo() const { return ReadLocked(mu_, debug_info_); }

}  // namespace utils
