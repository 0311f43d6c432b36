#include "runtime/wheel/tw_task_rec.h"

#include "foundation/threads/panic.h"

namespace utils {

void TWTaskRec::DoTask() {
  RunWithPanicHandler([this] {
    if (Broken()) return;
    if (auto* fn = std::get_if<std::function<void()>>(&cb); fn && *fn) {
      (*fn)();
    } else if (auto* pred = std::get_if<std::function<bool()>>(&cb); pred && *pred) {
      if (!(*pred)()) breakflag.store(1, std::memory_order_release);
    }
  });
  EndRun();
}

bool TWTaskRec::TryBeginRun() {
  if (!in_flight_.exchange(true, std::memory_order_acq_rel)) return true;
  skipped_.fetch_add(1, std::memory_order_relaxed);
  return false;
}

}  // namespace utils
