#include "value/value_cache.h"

#include <algorithm>
#include <functional>
#include <mutex>

namespace qjsvalue {
namespace {

constexpr size_t kFirstBlock = 8;
constexpr size_t kMaxBlock = 1024;
constexpr size_t kFirstChunk = 4096;
constexpr size_t kMaxChunk = 64 * 1024;
// What a pooled arena keeps for its next document; the rest goes back to the heap.
constexpr size_t kPooledSlots = 4096;
constexpr size_t kPooledChunk = 64 * 1024;
constexpr size_t kPoolSize = 64;
// Memory of full-size blocks and chunks kept for the next document, process-wide.
constexpr size_t kReserveBytes = 8 * 1024 * 1024;

std::atomic<size_t> arenas_in_use{0};

bool Within(const void* p, size_t n, const void* begin, size_t size) {
  const auto* b = static_cast<const std::byte*>(begin);
  const auto* q = static_cast<const std::byte*>(p);
  std::less_equal<const std::byte*> le;
  return le(b, q) && le(q + n, b + size) && n <= size;
}

}  // namespace

// Arenas that wait for their next document. Never destroyed: static objects may release
// documents while the process exits.
struct CachePool {
  std::mutex mu;
  std::vector<std::unique_ptr<ValueCache>> free;

  static CachePool& Get() {
    static CachePool* const pool = new CachePool;
    return *pool;
  }
  std::unique_ptr<ValueCache> Take() {
    arenas_in_use.fetch_add(1, std::memory_order_relaxed);
    {
      std::lock_guard lock(mu);
      if (!free.empty()) {
        std::unique_ptr<ValueCache> c = std::move(free.back());
        free.pop_back();
        return c;
      }
    }
    return std::unique_ptr<ValueCache>(new ValueCache);
  }
  void Give(std::unique_ptr<ValueCache> c) {
    arenas_in_use.fetch_sub(1, std::memory_order_relaxed);
    std::lock_guard lock(mu);
    if (free.size() < kPoolSize) free.push_back(std::move(c));
  }
};

// Full-size node blocks and text chunks given back by arenas. Never destroyed, like the pool.
struct MemoryReserve {
  std::mutex mu;
  std::vector<std::unique_ptr<ValueCache::Slot[]>> blocks;
  std::vector<std::unique_ptr<std::byte[]>> chunks;
  size_t bytes = 0;

  static MemoryReserve& Get() {
    static MemoryReserve* const reserve = new MemoryReserve;
    return *reserve;
  }
};

std::unique_ptr<ValueCache::Slot[]> ValueCache::TakeBlock() {
  MemoryReserve& r = MemoryReserve::Get();
  {
    std::lock_guard lock(r.mu);
    if (!r.blocks.empty()) {
      auto b = std::move(r.blocks.back());
      r.blocks.pop_back();
      r.bytes -= kMaxBlock * sizeof(Slot);
      return b;
    }
  }
  return std::make_unique_for_overwrite<Slot[]>(kMaxBlock);
}

std::unique_ptr<std::byte[]> ValueCache::TakeChunk() {
  MemoryReserve& r = MemoryReserve::Get();
  {
    std::lock_guard lock(r.mu);
    if (!r.chunks.empty()) {
      auto c = std::move(r.chunks.back());
      r.chunks.pop_back();
      r.bytes -= kMaxChunk;
      return c;
    }
  }
  return std::make_unique_for_overwrite<std::byte[]>(kMaxChunk);
}

void ValueCache::GiveBack(std::vector<Block>& blocks, std::vector<Chunk>& chunks) {
  MemoryReserve& r = MemoryReserve::Get();
  std::lock_guard lock(r.mu);
  for (Block& b : blocks) {
    if (b.size != kMaxBlock || r.bytes + kMaxBlock * sizeof(Slot) > kReserveBytes) continue;
    r.bytes += kMaxBlock * sizeof(Slot);
    r.blocks.push_back(std::move(b.slots));
  }
  for (Chunk& c : chunks) {
    if (c.size != kMaxChunk || r.bytes + kMaxChunk > kReserveBytes) continue;
    r.bytes += kMaxChunk;
    r.chunks.push_back(std::move(c.mem));
  }
}

ValueCache::ValueCache() = default;
ValueCache::~ValueCache() = default;

size_t ValueCache::ArenasInUse() { return arenas_in_use.load(std::memory_order_relaxed); }

CacheRef ValueCache::getCache() { return CacheRef(CachePool::Get().Take().release()); }

void ValueCache::NextBlock() {
  if (block_begin_ != nullptr) {
    nodes_before_block_ += blocks_[block_index_].size;
    ++block_index_;
  }
  if (block_index_ == blocks_.size()) {
    const size_t size = blocks_.empty() ? kFirstBlock : std::min(blocks_.back().size * 2, kMaxBlock);
    blocks_.push_back(Block{size == kMaxBlock ? TakeBlock() : std::make_unique_for_overwrite<Slot[]>(size), size});
  }
  block_begin_ = blocks_[block_index_].slots.get();
  next_ = block_begin_;
  end_ = block_begin_ + blocks_[block_index_].size;
}

void* ValueCache::AllocInNewChunk(size_t bytes, size_t align) {
  if (bytes > kMaxChunk / 4) {  // large texts get a chunk of their own
    chunks_.push_back(Chunk{std::make_unique_for_overwrite<std::byte[]>(bytes), bytes});
    return chunks_.back().mem.get();
  }
  const size_t size = std::max(chunks_.empty() ? kFirstChunk : std::min(chunks_.back().size * 2, kMaxChunk),
                               bytes + align);
  chunks_.push_back(Chunk{size == kMaxChunk ? TakeChunk() : std::make_unique_for_overwrite<std::byte[]>(size), size});
  void* p = chunks_.back().mem.get();
  size_t space = size;
  std::align(align, bytes, p, space);
  bump_ = static_cast<std::byte*>(p) + bytes;
  bump_left_ = space - bytes;
  return p;
}

std::string_view ValueCache::CopyTextToNewChunk(std::string_view text) {
  if (text.empty()) return {};
  char* p = static_cast<char*>(Alloc(text.size(), 1));
  std::memcpy(p, text.data(), text.size());
  return {p, text.size()};
}

void ValueCache::Pin(std::shared_ptr<const void> owner, std::string_view bytes) {
  pinned_.push_back(PinnedBuffer{std::move(owner), bytes});
}

bool ValueCache::Holds(const void* p, size_t n) const {
  for (const Chunk& c : chunks_)
    if (Within(p, n, c.mem.get(), c.size)) return true;
  for (const PinnedBuffer& b : pinned_)
    if (!b.bytes.empty() && Within(p, n, b.bytes.data(), b.bytes.size())) return true;
  return false;
}

size_t ValueCache::NodeCount() const {
  const size_t handed_out = nodes_before_block_ + static_cast<size_t>(next_ - block_begin_);
  return handed_out - static_cast<size_t>(released_count_.load(std::memory_order_relaxed));
}

size_t ValueCache::BytesHeld() const {
  size_t bytes = 0;
  for (const Block& b : blocks_) bytes += b.size * sizeof(Slot);
  for (const Chunk& c : chunks_) bytes += c.size;
  return bytes;
}

void ValueCache::PushReleased(QjValue* n) {
  std::destroy_at(n);
  QjValue* slot = std::construct_at(n, KindNull, false, 0);
  slot->cache_ = this;
  slot->flags_ = QjValue::kReleased;
  released_count_.fetch_add(1, std::memory_order_relaxed);
  QjValue* head = released_.load(std::memory_order_relaxed);
  do {
    slot->data_ = head;
  } while (!released_.compare_exchange_weak(head, slot, std::memory_order_release, std::memory_order_relaxed));
}

void Releaser::Drop(QjValue* node, const ValueCache* owner, bool handle) {
  if (node == nullptr || node->IsShared()) return;
  ValueCache* home = node->cache_;
  const bool root = node == home->root_;
  const bool cross = owner != nullptr && home != owner;
  if (cross) const_cast<ValueCache*>(owner)->cross_links_.fetch_sub(1, std::memory_order_relaxed);
  const bool gone = node->refs_.fetch_sub(1, std::memory_order_acq_rel) == 1 && !root;
  if (!handle && !cross) {  // a link inside one arena holds no arena reference
    if (gone) work_.push_back(Item{node, What::kNodeGone});
    return;
  }
  const bool root_handle = handle && root;
  if (gone) {
    // The arena reference goes after the node and what it held (last in, first out).
    work_.push_back(Item{home, root_handle ? What::kArenaRootDown : What::kArenaDown});
    work_.push_back(Item{node, What::kNodeGone});
    return;
  }
  ArenaDown(home, root_handle);
}

void Releaser::ArenaDown(ValueCache* arena, bool root) {
  if (root) arena->root_refs_.fetch_sub(1, std::memory_order_relaxed);
  if (arena->refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) work_.push_back(Item{arena, What::kArenaGone});
}

void Releaser::Run() {
  while (!work_.empty()) {
    const Item it = work_.back();
    work_.pop_back();
    switch (it.what) {
      case What::kNodeGone: {
        QjValue* n = static_cast<QjValue*>(it.p);
        n->ReleaseEntries(*this, false);
        n->cache_->PushReleased(n);
        break;
      }
      case What::kArenaDown:
      case What::kArenaRootDown: ArenaDown(static_cast<ValueCache*>(it.p), it.what == What::kArenaRootDown); break;
      case What::kArenaGone: {
        ValueCache* c = static_cast<ValueCache*>(it.p);
        c->Recycle(0, *this);
        CachePool::Get().Give(std::unique_ptr<ValueCache>(c));
        break;
      }
    }
  }
}

ValueRef::~ValueRef() {
  if (n_ != nullptr && n_->HomeCache() != nullptr) Releaser().DropHandle(n_);
}

void ValueCache::Recycle(size_t keep, Releaser& r) {
  // Nodes from `keep` on: links into other arenas are handed to the releaser, and nodes that hold
  // heap storage are destroyed.
  const bool walk = owned_storage_ || cross_links_.load(std::memory_order_relaxed) != 0;
  if (walk && block_begin_ != nullptr) {
    size_t index = 0;
    for (size_t b = 0; b <= block_index_; ++b) {
      const size_t used = b < block_index_ ? blocks_[b].size : static_cast<size_t>(next_ - block_begin_);
      for (size_t i = 0; i < used; ++i, ++index) {
        if (index < keep) continue;
        QjValue* n = reinterpret_cast<QjValue*>(&blocks_[b].slots[i]);
        if ((n->flags_ & QjValue::kReleased) == 0) n->ReleaseEntries(r, true);
        std::destroy_at(n);
      }
    }
  }
  owned_storage_ = keep > 0 && owned_storage_;
  cross_links_.store(0, std::memory_order_relaxed);
  released_.store(nullptr, std::memory_order_relaxed);
  released_count_.store(0, std::memory_order_relaxed);
  free_ = nullptr;
  // Keep a bounded amount of memory for the next document; full-size pieces go to the reserve.
  size_t kept = 0;
  size_t slots = 0;
  while (kept < blocks_.size() && slots + blocks_[kept].size <= kPooledSlots) slots += blocks_[kept++].size;
  kept = std::max(kept, std::min<size_t>(blocks_.size(), 1));
  std::vector<Block> spare_blocks(std::make_move_iterator(blocks_.begin() + static_cast<std::ptrdiff_t>(kept)),
                                  std::make_move_iterator(blocks_.end()));
  blocks_.resize(kept);
  const size_t kept_chunks = !chunks_.empty() && chunks_[0].size <= kPooledChunk ? 1 : 0;
  std::vector<Chunk> spare_chunks(std::make_move_iterator(chunks_.begin() + static_cast<std::ptrdiff_t>(kept_chunks)),
                                  std::make_move_iterator(chunks_.end()));
  chunks_.resize(kept_chunks);
  if (!spare_blocks.empty() || !spare_chunks.empty()) GiveBack(spare_blocks, spare_chunks);

  block_index_ = 0;
  nodes_before_block_ = 0;
  block_begin_ = blocks_.empty() ? nullptr : blocks_[0].slots.get();
  next_ = block_begin_ ? block_begin_ + keep : nullptr;
  end_ = block_begin_ ? block_begin_ + blocks_[0].size : nullptr;
  if (keep == 0) root_ = nullptr;
  bump_ = chunks_.empty() ? nullptr : chunks_[0].mem.get();
  bump_left_ = chunks_.empty() ? 0 : chunks_[0].size;
  pinned_.clear();
}

ValueRef NewValue(ValueType kind) {
  if (QjValue* shared = SharedNodeOf(kind)) return ValueRef(shared);
  return NodeFrom(nullptr, kind);
}

ValueRef NodeFrom(ValueCache* cache, ValueType kind) {
  if (cache != nullptr) return ValueRef(cache->getValue(kind));
  CacheRef fresh = ValueCache::getCache();
  return ValueRef(fresh->getValue(kind));
}

void FreeValue(ValueRef& root) { root = ValueRef(); }

}  // namespace qjsvalue
