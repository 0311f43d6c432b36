// ValueCache: the node arena of one document, and the handles that keep it alive.
//
// An arena hands out nodes from blocks that never move (a node keeps its address for the
// arena's life) and keeps the memory of the texts and lists read into it. Its first node is
// the document's root, which owns the arena.
//
// Lifetime is counted: a ValueRef on any node of the arena, a CacheRef, and every other arena
// that links one of its nodes hold a reference. When the last goes, the arena releases what it
// pinned and returns to a process-wide pool (thread-safe), where every slot is zeroed again
// before it is handed out, so no document ever sees another's bytes. A document that links
// nodes of a second one keeps it alive; two documents that link each other keep each other
// alive until both are dropped by clearing their roots (copy instead of linking both ways).
//
// Clear of a root reuses the arena's other slots only when nothing but handles on the root
// refers into the arena; otherwise the old nodes stay valid and the arena grows.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "value/qj_value.h"

namespace qjsvalue {

class CacheRef;
class ValueRef;

class ValueCache {
 public:
  ValueCache(const ValueCache&) = delete;
  ValueCache& operator=(const ValueCache&) = delete;
  ~ValueCache();

  // A fresh arena from the pool (or a new one); its first getValue makes the root.
  static CacheRef getCache();

  // A zeroed node of the kind from this arena; the first one is the root.
  QjValue* getValue(ValueType kind) {
    if (next_ == end_) NextBlock();
    QjValue* n = std::construct_at(reinterpret_cast<QjValue*>(next_++), kind);
    n->cache_ = this;
    if (root_ == nullptr) root_ = n;
    return n;
  }
  QjValue* Root() const { return root_; }

  // Raw memory that lives as long as the arena (texts and lists of the nodes).
  void* Alloc(size_t bytes, size_t align);
  // A copy of the bytes in arena memory.
  std::string_view CopyText(std::string_view text);
  // Keeps a buffer alive as long as the arena; texts may then refer into its bytes.
  void Pin(std::shared_ptr<const void> owner, std::string_view bytes);
  // Keeps another arena alive as long as this one (a node of it was linked here).
  void PinCache(ValueCache* other);
  // Whether the bytes lie in memory this arena keeps (its own or a pinned buffer's).
  bool Holds(const void* p, size_t n) const;

  size_t NodeCount() const { return nodes_before_block_ + static_cast<size_t>(next_ - block_begin_); }
  // Arenas handed out and not yet back in the pool, process-wide (for status pages and tests).
  static size_t ArenasInUse();

 private:
  friend class CacheRef;
  friend class ValueRef;
  friend class QjValue;
  friend struct CachePool;
  friend struct MemoryReserve;

  struct alignas(QjValue) Slot {
    std::byte raw[sizeof(QjValue)];
  };
  struct Block {
    std::unique_ptr<Slot[]> slots;
    size_t size;
  };
  struct Chunk {
    std::unique_ptr<std::byte[]> mem;
    size_t size;
  };
  struct PinnedBuffer {
    std::shared_ptr<const void> owner;
    std::string_view bytes;
  };

  ValueCache();

  void NextBlock();
  // Full-size blocks and chunks go through a process-wide reserve (reserve.cpp part of the
  // arena): a large document reuses the memory of the last one instead of faulting in fresh pages.
  static std::unique_ptr<Slot[]> TakeBlock();
  static std::unique_ptr<std::byte[]> TakeChunk();
  static void GiveBack(std::vector<Block>& blocks, std::vector<Chunk>& chunks);
  void AddRef(const QjValue* node) {
    refs_.fetch_add(1, std::memory_order_relaxed);
    if (node != nullptr && node == root_) root_refs_.fetch_add(1, std::memory_order_relaxed);
  }
  void Release(const QjValue* node);
  // Releases every node but the root when nothing else refers into the arena.
  bool TryReleaseAllButRoot();
  // Drops every node from slot `keep` on and what the arena pinned; gives back the arenas it
  // referenced, which the caller releases.
  std::vector<ValueCache*> Recycle(size_t keep);
  void NoteOwnedStorage() { owned_storage_ = true; }
  // Drops one reference of each arena; those that reach zero are recycled and go back to the
  // pool. Iterative, so long chains of linked documents need no deep stack.
  static void DropRefs(std::vector<ValueCache*> arenas);

  std::atomic<uint32_t> refs_{0};
  std::atomic<uint32_t> root_refs_{0};
  QjValue* root_ = nullptr;

  std::vector<Block> blocks_;
  size_t block_index_ = 0;  // the block next_ points into
  size_t nodes_before_block_ = 0;
  Slot* block_begin_ = nullptr;
  Slot* next_ = nullptr;
  Slot* end_ = nullptr;
  bool owned_storage_ = false;  // some node holds heap storage and needs its destructor

  std::vector<Chunk> chunks_;
  std::byte* bump_ = nullptr;
  size_t bump_left_ = 0;

  std::vector<PinnedBuffer> pinned_;
  std::vector<ValueCache*> pins_;  // referenced arenas
  std::unique_ptr<std::unordered_set<ValueCache*>> pin_index_;
};

// A counted reference to an arena (used by readers while a document is being built).
class CacheRef {
 public:
  CacheRef() = default;
  explicit CacheRef(ValueCache* c) : c_(c) {
    if (c_) c_->AddRef(nullptr);
  }
  CacheRef(const CacheRef& o) : CacheRef(o.c_) {}
  CacheRef(CacheRef&& o) noexcept : c_(std::exchange(o.c_, nullptr)) {}
  CacheRef& operator=(CacheRef o) noexcept {
    std::swap(c_, o.c_);
    return *this;
  }
  ~CacheRef() {
    if (c_) c_->Release(nullptr);
  }
  ValueCache* get() const { return c_; }
  ValueCache* operator->() const { return c_; }
  explicit operator bool() const { return c_ != nullptr; }

 private:
  ValueCache* c_ = nullptr;
};

// A handle on a node that keeps the node's arena alive (the shared nodes need no arena). The
// SuperValue handle is built on it.
class ValueRef {
 public:
  ValueRef() = default;
  explicit ValueRef(QjValue* n) : n_(n) {
    if (n_ && n_->HomeCache()) n_->HomeCache()->AddRef(n_);
  }
  ValueRef(const ValueRef& o) : ValueRef(o.n_) {}
  ValueRef(ValueRef&& o) noexcept : n_(std::exchange(o.n_, nullptr)) {}
  ValueRef& operator=(ValueRef o) noexcept {
    std::swap(n_, o.n_);
    return *this;
  }
  ~ValueRef() {
    if (n_ && n_->HomeCache()) n_->HomeCache()->Release(n_);
  }

  QjValue* get() const { return n_; }
  QjValue* operator->() const { return n_; }
  QjValue& operator*() const { return *n_; }
  explicit operator bool() const { return n_ != nullptr; }
  friend bool operator==(const ValueRef& a, const ValueRef& b) { return a.n_ == b.n_; }

 private:
  QjValue* n_ = nullptr;
};

// Kinds 10 to 14: the shared node; other kinds: a new node in an arena of its own.
ValueRef NewValue(ValueType kind);
// A node of the kind from the arena, or (no arena) a new node in an arena of its own.
ValueRef NodeFrom(ValueCache* cache, ValueType kind);
// Drops the handle; the arena returns to the pool once nothing else refers into it.
void FreeValue(ValueRef& root);

}  // namespace qjsvalue
