// TWTaskRec: one task of a time wheel. The same record is filed again for every run of a
// repeating task. DoTask runs the callback once (inside the panic wrapper while CatchPanic is
// on): a callback without result is called; a boolean callback that answers false sets
// breakflag, after which the record is neither called nor filed again.
//
// A run is in flight from the tick that hands the record on (TryBeginRun) until DoTask returns,
// or until whoever was to run it gives it up (EndRun: a pool that refused the task). While one
// is, the wheel skips the record's later runs and counts them (TakeSkipped), so a task that
// takes longer than its interval never queues behind itself.
//
// handle, id, cb and the repeat settings are fixed when the record is made; n, info_idx and
// the slot links are guarded by the wheel's slot lock; breakflag is atomic (set by the running
// thread, read by the wheel). The record carries its own slot links (TWSlotList), so filing it
// allocates nothing, and its memory comes from the wheel's recycled blocks (TWRecCache).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "foundation/variant/date_time.h"
#include "foundation/variant/variant.h"

namespace utils {

using TWCallback = std::variant<std::monostate, std::function<void()>, std::function<bool()>>;

// What the wheel does right after starting a due record: nothing (a once task), file it one
// interval later, or file it at the next wall-clock multiple of the interval.
enum class TWAfterCall : uint8_t { None, Interval, Fixed };

class TWSlotList;

class TWTaskRec {
 public:
  // cb: one of TWCallback's functions (or a TWCallback), moved in.
  template <class Fn>
  TWTaskRec(uint32_t handle, Variant&& id, Fn&& cb, TWAfterCall aftercall, Duration interval)
      : handle(handle), aftercall(aftercall), id(std::move(id)), cb(std::forward<Fn>(cb)), interval(interval) {}

  // Runs the callback, then ends the run in flight.
  void DoTask();
  // Starts a run; false, counting a skipped run, while another is in flight.
  bool TryBeginRun();
  void EndRun() { in_flight_.store(false, std::memory_order_release); }
  // The runs skipped since the last call.
  uint64_t TakeSkipped() { return skipped_.exchange(0, std::memory_order_acq_rel); }
  std::string String() const { return id.String(); }
  bool Broken() const { return breakflag.load(std::memory_order_acquire) == 1; }

  const uint32_t handle;
  std::atomic<int> breakflag{0};
  const TWAfterCall aftercall;
  const Variant id;
  const TWCallback cb;
  const Duration interval;
  int64_t n = 0;
  int64_t info_idx = 0;

 private:
  friend class TWSlotList;
  std::atomic<bool> in_flight_{false};
  std::atomic<uint64_t> skipped_{0};
  TWTaskRec* prev_ = nullptr;  // links within the slot the record is filed in
  TWTaskRec* next_ = nullptr;
  std::shared_ptr<TWTaskRec> filed_;  // the slot's reference while filed, empty otherwise
};
using TWTaskRecRef = std::shared_ptr<TWTaskRec>;

}  // namespace utils
