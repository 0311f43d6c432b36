// OwnedStorage: the heap storage a value node owns (texts, lists and byte buffers that setters
// made), shared between the nodes that hold it as a std::shared_ptr<void> is, in one pointer.
//
// Most nodes own nothing (everything a reader fills lives in the arena), so the storage is held
// through a pointer to a heap std::shared_ptr: a node is eight bytes smaller, which a document of
// many small values (one node per number) writes once per value, and the extra allocation falls
// only on nodes that own storage. Another holder shares the storage by taking Shared(); reset
// and destruction drop this holder's share. Like std::shared_ptr, one holder is not written from
// two threads at once; Shared() of one that does not change is safe from any thread.
#pragma once

#include <memory>
#include <utility>

namespace qjsvalue {

class OwnedStorage {
 public:
  OwnedStorage() = default;
  OwnedStorage(const OwnedStorage&) = delete;  // share through Shared()
  OwnedStorage& operator=(const OwnedStorage&) = delete;
  OwnedStorage& operator=(std::shared_ptr<void> storage) {
    if (storage == nullptr) reset();
    else if (p_ != nullptr) *p_ = std::move(storage);
    else p_ = std::make_unique<std::shared_ptr<void>>(std::move(storage));
    return *this;
  }

  void* get() const { return p_ != nullptr ? p_->get() : nullptr; }
  std::shared_ptr<void> Shared() const { return p_ != nullptr ? *p_ : nullptr; }
  void reset() { p_.reset(); }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  std::unique_ptr<std::shared_ptr<void>> p_;  // never holds an empty shared_ptr
};
static_assert(sizeof(OwnedStorage) == sizeof(void*), "a node keeps one pointer for what it owns");

}  // namespace qjsvalue
