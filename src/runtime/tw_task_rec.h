// TWTaskRec: one task of a time wheel. The same record is filed again for every run of a
// repeating task. DoTask runs the callback once (inside the panic wrapper while CatchPanic is
// on): a callback without result is called; a boolean callback that answers false sets
// breakflag, after which the record is neither called nor filed again.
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

#include "foundation/date_time.h"
#include "foundation/variant.h"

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

  void DoTask();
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
  TWTaskRec* prev_ = nullptr;  // links within the slot the record is filed in
  TWTaskRec* next_ = nullptr;
  std::shared_ptr<TWTaskRec> filed_;  // the slot's reference while filed, empty otherwise
};
using TWTaskRecRef = std::shared_ptr<TWTaskRec>;

}  // namespace utils
