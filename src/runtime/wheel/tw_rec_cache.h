// TWRecCache: the memory of a time wheel's task records, recycled so that adding a timer in
// steady state allocates nothing, and handed out in address order so that a burst of adds writes
// memory the way a vector would.
//
// Records are carved, one block each (the record with its shared_ptr control block), from pages
// of kBlocksPerPage blocks, taken in turn under the wheel's slot lock. When the last reference to
// a record goes, wherever that is, its page counts the block as given back with one atomic add;
// the thread that gives back the page's last block pushes the empty page onto one process-wide
// stack without a lock. A cache whose page is used up takes that whole stack at once (an
// exchange, so no page is taken twice) and only then asks for new memory. A page is only reused
// once every record carved from it is gone, so a record is never reused under a run of its old
// timer, and memory given back from any thread needs no lock.
//
// Growth is bounded by the pages of the records alive (at worst one page for each), and released
// when idle: the wheel calls Trim once a period, which frees the empty pages its cache held
// unused during the whole period. Pages emptied after the last wheel has stopped ticking stay on
// the stack for the next one.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

#include "runtime/wheel/tw_task_rec.h"

namespace utils {

class TWRecCache {
 public:
  static constexpr size_t kPageSize = 4096;
  // Room for a record with its control block: a vtable pointer and two counts, then the
  // allocator, each part padded to the record's alignment (allocate checks that it fits).
  static constexpr size_t kWord = sizeof(void*) > alignof(TWTaskRec) ? sizeof(void*) : alignof(TWTaskRec);
  static constexpr size_t kBlockSize = (sizeof(TWTaskRec) + 3 * kWord + 15) / 16 * 16;

  struct Page;

  TWRecCache() = default;
  TWRecCache(const TWRecCache&) = delete;
  TWRecCache& operator=(const TWRecCache&) = delete;
  ~TWRecCache();  // frees its empty pages; its current page goes once its records are gone

  void* Take();                            // a block of kBlockSize bytes
  static void Give(void* block) noexcept;  // from any thread, once the block's object is gone
  // Unlinks the empty pages that were not needed since the last call; the caller frees them
  // with Free (outside its lock).
  Page* Trim();
  static void Free(Page* pages) noexcept;

 private:
  void NextPage();

  Page* current_ = nullptr;  // blocks are carved from it in address order
  Page* empty_ = nullptr;    // empty pages, linked
  // Empty pages counted at the last Trim that are still held (pages taken from the shared stack
  // in between are not counted), and the fewest of them held since.
  size_t known_ = 0;
  size_t low_ = 0;
};

// The allocator of std::allocate_shared for task records. Its cache is used only while the record
// is made; the copy kept in the control block gives the block back to its page, so it may
// outlive the wheel.
template <class T>
struct TWRecAllocator {
  using value_type = T;
  explicit TWRecAllocator(TWRecCache* cache) : cache(cache) {}
  template <class U>
  TWRecAllocator(const TWRecAllocator<U>& other) : cache(other.cache) {}

  T* allocate(size_t n) {
    static_assert(sizeof(T) <= TWRecCache::kBlockSize && alignof(T) <= alignof(std::max_align_t));
    if (n != 1) throw std::bad_alloc();
    return static_cast<T*>(cache->Take());
  }
  void deallocate(T* p, size_t) noexcept { TWRecCache::Give(p); }

  template <class U>
  bool operator==(const TWRecAllocator<U>&) const { return true; }  // any one gives any block back

  TWRecCache* cache;
};

}  // namespace utils
