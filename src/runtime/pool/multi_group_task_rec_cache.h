// RecCacheAllocator: the allocator of the pool's task records (std::allocate_shared), which
// keeps freed blocks for the next records instead of handing each back to malloc. Records are
// made by the posting thread and freed by a worker, so with malloc every post and every run
// took the same allocator lock; here each thread keeps up to 2 * kBatch freed blocks of its
// own, hands kBatch at a time to a shared store of at most kStoredBatches batches (taken and
// given under one short lock per batch) and takes a batch from there when it runs out. Blocks
// beyond those bounds go back to malloc, and a thread's own blocks are freed when it ends.
// ReleaseCachedRecords hands the calling thread's blocks and the shared stores' back to malloc:
// the pool calls it when it has gone idle after a burst, so that what the burst cached (up to
// 2 * kBatch a thread and kStoredBatches * kBatch a store, spread over the burst's pages) goes
// back with the rest of the burst's memory instead of keeping those pages.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

#include "runtime/core/multi_group_task_lock.h"

namespace utils {
namespace rec_cache {

// Each cache's release, registered before main (see BlockCache::registered_).
void RegisterRelease(void (*release)());

template <size_t Size, size_t Align>
class BlockCache {
 public:
  static void* Allocate() {
    (void)registered_;
    Local& local = local_;
    if (local.ended) return ::operator new(kBlock, std::align_val_t(kAlign));
    if (local.head == nullptr) TakeBatch(local);
    if (Node* n = local.head) {
      local.head = n->next;
      --local.count;
      return n;
    }
    return ::operator new(kBlock, std::align_val_t(kAlign));
  }

  static void Free(void* p) {
    Local& local = local_;
    if (local.ended) return ::operator delete(p, std::align_val_t(kAlign));
    Node* n = static_cast<Node*>(p);
    n->next = local.head;
    local.head = n;
    if (++local.count >= 2 * kBatch) GiveBatch(local);
  }

 private:
  static constexpr size_t kAlign = Align > alignof(void*) ? Align : alignof(void*);
  static constexpr size_t kBlock = Size > sizeof(void*) ? Size : sizeof(void*);
  static constexpr int kBatch = 32;
  static constexpr int kStoredBatches = 8;

  struct Node {
    Node* next;
  };
  struct Local {
    Node* head = nullptr;
    int count = 0;
    bool ended = false;  // the thread is ending: blocks come from and go to malloc
    ~Local() {
      ended = true;
      Release(head);
    }
  };
  struct Store {
    std::mutex mu;
    Node* batches[kStoredBatches] = {};
    int n = 0;
  };

  // The calling thread's blocks and the store's go back to malloc.
  static void ReleaseCached() {
    Local& local = local_;
    Release(local.head);
    local.head = nullptr;
    local.count = 0;
    Node* batches[kStoredBatches];
    int n = 0;
    {
      Store& s = store();
      auto lock = LockSpinning(s.mu);
      for (; n < s.n; ++n) batches[n] = s.batches[n];
      s.n = 0;
    }
    for (int i = 0; i < n; ++i) Release(batches[i]);
  }

  static void Release(Node* n) {
    while (n != nullptr) {
      Node* next = n->next;
      ::operator delete(n, std::align_val_t(kAlign));
      n = next;
    }
  }
  static Store& store() {
    static Store* s = new Store;  // never destroyed: threads may free records during exit
    return *s;
  }
  static void TakeBatch(Local& local) {
    Store& s = store();
    auto lock = LockSpinning(s.mu);
    if (s.n == 0) return;
    local.head = s.batches[--s.n];
    local.count = kBatch;
  }
  static void GiveBatch(Local& local) {
    Node* batch = local.head;
    Node* last = batch;
    for (int i = 1; i < kBatch; ++i) last = last->next;
    local.head = last->next;
    last->next = nullptr;
    local.count -= kBatch;
    Store& s = store();
    {
      auto lock = LockSpinning(s.mu);
      if (s.n < kStoredBatches) {
        s.batches[s.n++] = batch;
        return;
      }
    }
    Release(batch);
  }

  static thread_local Local local_;
  static inline const bool registered_ = (RegisterRelease(&ReleaseCached), true);
};

template <size_t Size, size_t Align>
thread_local typename BlockCache<Size, Align>::Local BlockCache<Size, Align>::local_;

}  // namespace rec_cache

void ReleaseCachedRecords();

template <class T>
struct RecCacheAllocator {
  using value_type = T;
  RecCacheAllocator() = default;
  template <class U>
  RecCacheAllocator(const RecCacheAllocator<U>&) {}

  T* allocate(size_t n) {
    if (n != 1) return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(alignof(T))));
    return static_cast<T*>(rec_cache::BlockCache<sizeof(T), alignof(T)>::Allocate());
  }
  void deallocate(T* p, size_t n) {
    if (n != 1) return ::operator delete(p, std::align_val_t(alignof(T)));
    rec_cache::BlockCache<sizeof(T), alignof(T)>::Free(p);
  }
  template <class U>
  bool operator==(const RecCacheAllocator<U>&) const {
    return true;
  }
};

// A task record (or a type derived from one) made with the record cache.
template <class T, class... Args>
std::shared_ptr<T> MakeTaskRec(Args&&... args) {
  return std::allocate_shared<T>(RecCacheAllocator<T>{}, std::forward<Args>(args)...);
}

}  // namespace utils
