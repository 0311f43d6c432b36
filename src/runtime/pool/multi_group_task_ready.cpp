#include "runtime/pool/multi_group_task_ready.h"

#include <cstddef>
#include <utility>

#include "runtime/core/multi_group_task_lock.h"

namespace utils {
namespace {

// The threads' list numbers, handed out in the order of their first push.
std::atomic<unsigned> next_list{0};

unsigned ThreadList() {
  thread_local const unsigned list = next_list.fetch_add(1, std::memory_order_relaxed);
  return list;
}

}  // namespace

void ReadyGroups::Push(ChannelRef ch, TimePoint since) {
  List& list = lists_[ThreadList() % kLists];
  auto lock = LockSpinning(list.mu);
  list.q.push_back(Entry{std::move(ch), since});
  list.size.store(static_cast<int>(list.q.size() - list.head));
}

ReadyGroups::ChannelRef ReadyGroups::Take(unsigned& cursor) {
  for (unsigned i = 0; i < kLists; ++i) {
    const unsigned at = (cursor + i) % kLists;
    List& list = lists_[at];
    if (list.size.load() == 0) continue;
    auto lock = LockSpinning(list.mu);
    if (list.head == list.q.size()) continue;
    ChannelRef ch = std::move(list.q[list.head++].ch);
    if (list.head == list.q.size()) {
      if (list.q.capacity() > kKeepCapacity) list.q = {};  // after a burst
      list.q.clear();
      list.head = 0;
    } else if (list.head >= kCompactAt && list.head * 2 >= list.q.size()) {
      list.q.erase(list.q.begin(), list.q.begin() + static_cast<std::ptrdiff_t>(list.head));
      list.head = 0;
    }
    list.size.store(static_cast<int>(list.q.size() - list.head));
    cursor = at + 1;
    return ch;
  }
  return nullptr;
}

int ReadyGroups::Count() const {
  int n = 0;
  for (const List& list : lists_) n += list.size.load();
  return n;
}

std::optional<ReadyGroups::TimePoint> ReadyGroups::OldestSince() const {
  std::optional<TimePoint> oldest;
  for (const List& list : lists_) {
    if (list.size.load(std::memory_order_relaxed) == 0) continue;
    std::lock_guard lock(list.mu);
    if (list.head == list.q.size()) continue;
    const TimePoint since = list.q[list.head].since;
    if (!oldest || since < *oldest) oldest = since;
  }
  return oldest;
}

}  // namespace utils
