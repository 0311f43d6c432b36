#include "runtime/pool/worker_threads.h"

#include <utility>

namespace utils {

WorkerThreads::~WorkerThreads() {
  for (Slot& slot : slots_) {
    if (slot.thread.IsCurrent()) slot.thread.Detach();
    else slot.thread.Join();
  }
}

Error WorkerThreads::Start(const std::string& name, std::function<void(uint64_t id)> fn) {
  uint64_t id;
  {
    std::lock_guard lock(mu_);
    id = ++next_id_;
    slots_.push_back(Slot{id, Thread(), false});
  }
  // The slot is listed before the thread starts, so a worker that ends at once finds it.
  Thread thread;
  const Error err = thread.Start(name, [fn = std::move(fn), id] { fn(id); });
  std::lock_guard lock(mu_);
  for (auto it = slots_.begin(); it != slots_.end(); ++it) {
    if (it->id != id) continue;
    if (err) slots_.erase(it);
    else it->thread = std::move(thread);
    break;
  }
  return err;
}

void WorkerThreads::Finished(uint64_t id) {
  std::lock_guard lock(mu_);
  for (Slot& slot : slots_) {
    if (slot.id == id) slot.done = true;
  }
}

void WorkerThreads::Join(bool all) {
  std::list<Slot> taken;
  {
    std::lock_guard lock(mu_);
    for (auto it = slots_.begin(); it != slots_.end();) {
      const bool take = it->thread.Joinable() && !it->thread.IsCurrent() && (it->done || all);
      if (take) taken.splice(taken.end(), slots_, it++);
      else ++it;
    }
  }
  for (Slot& slot : taken) slot.thread.Join();
}

}  // namespace utils
