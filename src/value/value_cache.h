// ValueCache: the node arena of one document, and the handles that keep it alive.
//
// An arena hands out nodes from blocks that never move (a node keeps its address for the
// arena's life) and keeps the memory of the texts and lists read into it. Its first node is
// the document's root, which owns the arena.
//
// Two levels of counting keep a long-lived document as large as what it holds now:
// - Each node counts the list entries (in any document) and the ValueRef handles that refer to
//   it. When that count reaches zero, the node releases its own entries in turn and its slot is
//   reused by the arena's next node. The root is the exception: it lives as long as its arena.
// - Each arena counts the ValueRef handles on its nodes, the CacheRefs, and the list entries of
//   other arenas' nodes that link one of its nodes. When that count reaches zero, the arena
//   releases the links its nodes hold into other arenas and returns to a process-wide pool
//   (thread-safe), where every slot is zeroed again before it is handed out. Replacing or
//   removing the last member that links a node of another document therefore lets that
//   document go.
// Counts are atomic: handles may be copied and dropped on any thread, and a node may be released
// on the thread that dropped its last handle. Two documents that link each other keep each
// other alive until one of the links is removed (copy instead of linking both ways).
//
// Clear of a root releases every other node of the arena at once when nothing but handles on
// the root refers into the arena; otherwise nodes are released one by one as their counts drop.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

// Releases nodes and arenas whose counts reached zero, iteratively (long chains of linked nodes
// and documents need no deep stack). Counts drop at once; what reached zero waits in a stack
// run last in, first out, so a node is always released before the reference that kept its arena
// alive is dropped. The destructor runs what is left.
class Releaser {
 public:
  Releaser() = default;
  Releaser(const Releaser&) = delete;
  Releaser& operator=(const Releaser&) = delete;
  ~Releaser() { Run(); }

  // A list entry of a node in arena owner no longer refers to node.
  void Unlink(const ValueCache* owner, QjValue* node) { Drop(node, owner, false); }
  // A ValueRef handle on node is gone.
  void DropHandle(QjValue* node) { Drop(node, nullptr, true); }
  // A CacheRef on the arena is gone.
  void DropArena(ValueCache* arena) { ArenaDown(arena, false); }
  void Run();

 private:
  enum class What : uint8_t { kNodeGone, kArenaDown, kArenaRootDown, kArenaGone };
  struct Item {
    void* p;
    What what;
  };
  void Drop(QjValue* node, const ValueCache* owner, bool handle);
  void ArenaDown(ValueCache* arena, bool root);
  std::vector<Item> work_;
};

class ValueCache {
 public:
  ValueCache(const ValueCache&) = delete;
  ValueCache& operator=(const ValueCache&) = delete;
  ~ValueCache();

  // A fresh arena from the pool (or a new one); its first getValue makes the root.
  static CacheRef getCache();

  // A zeroed node of the kind from this arena (a released slot when there is one); the first one
  // is the root. links: the list entries the caller will make refer to it without counting them
  // (readers that fill lists directly).
  QjValue* getValue(ValueType kind, uint32_t links = 0) {
    Slot* slot = TakeFreeSlot();
    if (slot == nullptr) {
      if (next_ == end_) NextBlock();
      slot = next_++;
      // The slots a few nodes on are written next (a reader makes nodes one after another): their
      // cache lines are asked for now.
      if (end_ - next_ > 8) __builtin_prefetch(next_ + 8, 1);
    }
    QjValue* n = std::construct_at(reinterpret_cast<QjValue*>(slot), kind, false, links);
    n->cache_ = this;
    if (root_ == nullptr) root_ = n;
    return n;
  }
  QjValue* Root() const { return root_; }

  // Raw memory that lives as long as the arena (texts and lists of the nodes); align is a power
  // of two.
  void* Alloc(size_t bytes, size_t align) {
    const size_t pad = static_cast<size_t>(-reinterpret_cast<uintptr_t>(bump_)) & (align - 1);
    if (bump_ == nullptr || pad + bytes > bump_left_) return AllocInNewChunk(bytes, align);
    std::byte* p = bump_ + pad;
    bump_ = p + bytes;
    bump_left_ -= pad + bytes;
    return p;
  }
  // A copy of the bytes in arena memory (texts need no alignment: the common case bumps a pointer).
  std::string_view CopyText(std::string_view text) {
    if (text.empty() || text.size() > bump_left_) return CopyTextToNewChunk(text);
    char* p = reinterpret_cast<char*>(bump_);
    bump_ += text.size();
    bump_left_ -= text.size();
    std::memcpy(p, text.data(), text.size());
    return {p, text.size()};
  }
  // Keeps a buffer alive as long as the arena; texts may then refer into its bytes.
  void Pin(std::shared_ptr<const void> owner, std::string_view bytes);
  // Whether the bytes lie in memory this arena keeps (its own or a pinned buffer's).
  bool Holds(const void* p, size_t n) const;

  // Slots handed out and not released (the root included).
  size_t NodeCount() const;
  // Bytes of node blocks and arena memory the arena holds.
  size_t BytesHeld() const;
  // Arenas handed out and not yet back in the pool, process-wide (for status pages and tests).
  static size_t ArenasInUse();

 private:
  friend class CacheRef;
  friend class ValueRef;
  friend class QjValue;
  friend class Releaser;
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
  void* AllocInNewChunk(size_t bytes, size_t align);
  std::string_view CopyTextToNewChunk(std::string_view text);
  // Full-size blocks and chunks go through a process-wide reserve (reserve.cpp part of the
  // arena): a large document reuses the memory of the last one instead of faulting in fresh pages.
  static std::unique_ptr<Slot[]> TakeBlock();
  static std::unique_ptr<std::byte[]> TakeChunk();
  static void GiveBack(std::vector<Block>& blocks, std::vector<Chunk>& chunks);
  void AddRef(const QjValue* node) {
    refs_.fetch_add(1, std::memory_order_relaxed);
    if (node != nullptr && node == root_) root_refs_.fetch_add(1, std::memory_order_relaxed);
  }
  // Released slots: any thread pushes onto released_; only the arena's writer takes them, by
  // moving the whole stack to its own list first (so no slot is taken twice).
  Slot* TakeFreeSlot() {
    if (free_ == nullptr) {
      if (released_.load(std::memory_order_relaxed) == nullptr) return nullptr;
      free_ = released_.exchange(nullptr, std::memory_order_acquire);
    }
    QjValue* n = free_;
    free_ = static_cast<QjValue*>(n->data_);
    std::destroy_at(n);
    --released_count_;
    return reinterpret_cast<Slot*>(n);
  }
  void PushReleased(QjValue* n);
  // Whether nothing but handles on the root refers into the arena.
  bool OnlyRootHeld() const {
    return refs_.load(std::memory_order_acquire) == root_refs_.load(std::memory_order_acquire);
  }
  // Drops every node from slot `keep` on and what the arena pinned; the links those nodes held
  // into other arenas go to the releaser.
  void Recycle(size_t keep, Releaser& r);
  void NoteOwnedStorage() { owned_storage_ = true; }

  std::atomic<uint32_t> refs_{0};
  std::atomic<uint32_t> root_refs_{0};
  // List entries of this arena's nodes that link nodes of other arenas.
  std::atomic<uint32_t> cross_links_{0};
  QjValue* root_ = nullptr;
  std::atomic<QjValue*> released_{nullptr};
  std::atomic<ptrdiff_t> released_count_{0};
  QjValue* free_ = nullptr;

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
    if (c_) Releaser().DropArena(c_);
  }
  ValueCache* get() const { return c_; }
  ValueCache* operator->() const { return c_; }
  explicit operator bool() const { return c_ != nullptr; }

 private:
  ValueCache* c_ = nullptr;
};

// A handle on a node that keeps the node and its arena alive (the shared nodes need no arena).
// The SuperValue handle is built on it.
class ValueRef {
 public:
  ValueRef() = default;
  explicit ValueRef(QjValue* n) : n_(n) {
    if (n_ && n_->HomeCache()) {
      n_->refs_.fetch_add(1, std::memory_order_relaxed);
      n_->HomeCache()->AddRef(n_);
    }
  }
  ValueRef(const ValueRef& o) : ValueRef(o.n_) {}
  ValueRef(ValueRef&& o) noexcept : n_(std::exchange(o.n_, nullptr)) {}
  ValueRef& operator=(ValueRef o) noexcept {
    std::swap(n_, o.n_);
    return *this;
  }
  ~ValueRef();

  QjValue* get() const { return n_; }
  QjValue* operator->() const { return n_; }
  QjValue& operator*() const { return *n_; }
  explicit operator bool() const { return n_ != nullptr; }
  friend bool operator==(const ValueRef& a, const ValueRef& b) { return a.n_ == b.n_; }
  friend bool operator==(const ValueRef& a, std::nullptr_t) { return a.n_ == nullptr; }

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
