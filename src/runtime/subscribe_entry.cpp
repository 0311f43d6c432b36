#include "runtime/subscribe_entry.h"

#include <algorithm>
#include <vector>

namespace utils {
namespace {

// The entries whose callbacks this thread is inside, innermost last.
thread_local std::vector<const SubscriberEntry*> t_in_flight;

}  // namespace

SubscriberEntry::InFlight::InFlight(SubscriberEntry& e) : e_(e) {
  if (e.retired_.load()) return;
  e.inflight_.fetch_add(1);
  // Checked again after counting: a Retire that has already looked at the count must not be
  // overtaken by this call.
  if (e.retired_.load()) {
    e.inflight_.fetch_sub(1);
    std::lock_guard lock(e.mu_);
    e.cv_.notify_all();
    return;
  }
  entered_ = true;
  t_in_flight.push_back(&e);
}

SubscriberEntry::InFlight::~InFlight() {
  if (!entered_) return;
  auto it = std::find(t_in_flight.rbegin(), t_in_flight.rend(), &e_);
  if (it != t_in_flight.rend()) t_in_flight.erase(std::next(it).base());
  e_.inflight_.fetch_sub(1);
  if (e_.retired_.load()) {
    std::lock_guard lock(e_.mu_);
    e_.cv_.notify_all();
  }
}

void SubscriberEntry::Retire(bool wait) {
  retired_.store(true);
  if (!wait) return;
  {
    const auto mine = std::count(t_in_flight.begin(), t_in_flight.end(), this);
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return inflight_.load() <= mine; });
  }
  for (const auto& earlier : replaced_) earlier->Retire(true);
}

void SubscriberEntry::TakeOver(const std::shared_ptr<SubscriberEntry>& replaced) {
  // A retired entry without calls in flight never calls again (a call that enters late sees the
  // mark and leaves without calling), so only busy ones are kept.
  if (replaced->inflight_.load() > 0) replaced_.push_back(replaced);
  for (const auto& earlier : replaced->replaced_) {
    if (earlier->inflight_.load() > 0) replaced_.push_back(earlier);
  }
}

}  // namespace utils
