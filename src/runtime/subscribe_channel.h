// subscribeChannel: one channel of a hub: its id, its subscribers in subscription order, the busy
// flag of the guarded walk with its trace, and the channel's counters.
//
// The subscriber list is copy-on-write: a walk takes the current list and keeps it for its whole
// length, while subscriptions and removals (from any thread, also from inside a callback) publish
// a new list. A walk thus sees the list as it was when the walk began; an entry removed meanwhile
// is skipped by its own retired mark.
//
// The trace (lastdisp_t and the lines of the last guarded walk) is written by the walking thread
// and read by reports; the steps are kept raw and formatted only when a report asks.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "foundation/atomic_shared.h"
#include "foundation/date_time.h"
#include "foundation/variant.h"
#include "runtime/monitor_speed_rec.h"
#include "runtime/subscribe_entry.h"

namespace utils {

class subscribeChannel : public std::enable_shared_from_this<subscribeChannel> {
 public:
  using EntryRef = std::shared_ptr<SubscriberEntry>;
  using List = std::vector<EntryRef>;

  explicit subscribeChannel(std::string id);
  subscribeChannel(const subscribeChannel&) = delete;
  subscribeChannel& operator=(const subscribeChannel&) = delete;

  const std::string& Id() const { return id_; }

  // ---- Subscribers ----
  std::shared_ptr<const List> Subscribers() const { return list_.load(); }
  int Count() const;
  // Stores cb under sub_id, in place of an earlier callback of that id (whose entry is retired
  // without waiting). Returns the replaced entry (null when the id is new) and the count after.
  std::pair<EntryRef, int> Put(const Variant& sub_id, SubscribeCallback cb);
  // Takes sub_id out of the list: its entry (null when absent) and the remaining count. The
  // caller retires the entry.
  std::pair<EntryRef, int> Remove(const Variant& sub_id);

  // ---- Busy flag and trace ----
  // Takes the busy flag when it is free and starts a new trace for the walking thread; when the
  // flag is taken, false with the time the running walk began in *running_since.
  bool TryBeginGuardedWalk(Time now, uint64_t goid, Time* running_since);
  void EndGuardedWalk() { dispflag_.store(0); }
  bool Walking() const { return dispflag_.load() == 1; }
  void TraceStep(Time now, const Variant& sub_id);  // one subscriber reached by the guarded walk
  void MarkDispatch(Time now);                      // the start of a plain walk
  Time LastDispT() const;
  std::string LastDispStr() const;  // the trace of the last guarded walk
  std::string StatusBlock() const;  // the seven-line block of the channel reports

  // ---- Counters ----
  std::atomic<int32_t> fail_cnt{0};  // asynchronous deliveries refused by the pool
  const std::shared_ptr<MonitorSpeedNTimeRec> popMonitor;
  const std::shared_ptr<MonitorSpeedNTimeRec> pushMonitor;

 private:
  struct Step {
    Time at;
    Variant sub_id;
  };

  const std::string id_;
  std::mutex write_mu_;  // serialises the writers of list_
  AtomicShared<const List> list_;
  std::atomic<int32_t> dispflag_{0};

  mutable std::mutex trace_mu_;  // guards the fields below
  Time lastdisp_t_;
  Time trace_begin_;
  uint64_t trace_goid_ = 0;
  std::vector<Step> trace_steps_;
};

using subscribeChannelRef = std::shared_ptr<subscribeChannel>;

}  // namespace utils
