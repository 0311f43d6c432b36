#include "runtime/log/log_entry_chain.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace utils::internal {
namespace {

constexpr size_t kAlign = alignof(LogEntryHead);
constexpr size_t kLine = 64;

constexpr size_t RoundUp(size_t n, size_t to) { return (n + to - 1) / to * to; }

// A length for the entry's 32-bit fields. No logging call on a 32-bit device, nor any sane one
// elsewhere, reaches 4 GiB; a text beyond that is cut rather than wrapping the length.
uint32_t LengthOf(size_t n) {
  return static_cast<uint32_t>(std::min<size_t>(n, std::numeric_limits<uint32_t>::max() / 4));
}

}  // namespace

// A chunk's control fields, on a line of their own, then its entries. published_ is the fill
// level the consumer may read up to; next_ is set once the chunk is full, after the last store to
// published_, and next_owned_ (set just before it) owns that chunk.
class alignas(kLine) LogEntryChain::Chunk {
 public:
  explicit Chunk(size_t capacity) : capacity_(capacity) {}
  std::byte* data() { return reinterpret_cast<std::byte*>(this + 1); }
  size_t capacity() const { return capacity_; }

  std::atomic<size_t> published_{0};
  std::atomic<Chunk*> next_{nullptr};
  ChunkPtr next_owned_;

 private:
  const size_t capacity_;
};

void LogEntryChain::ChunkDelete::operator()(Chunk* c) const {
  c->~Chunk();
  ::operator delete(c, std::align_val_t{kLine});
}

LogEntryChain::ChunkPtr LogEntryChain::NewChunk(size_t capacity) {
  void* raw = ::operator new(sizeof(Chunk) + capacity, std::align_val_t{kLine});
  return ChunkPtr(new (raw) Chunk(capacity));
}

// Frees a chain one chunk at a time: a long chain freed by its owners in turn would recurse once
// per chunk.
void LogEntryChain::FreeChain(ChunkPtr chain) {
  while (chain) chain = std::move(chain->next_owned_);
}

LogEntryChain::~LogEntryChain() {
  FreeChain(std::move(first_owned_));
  FreeChain(std::move(head_));
}

// ---- Producer side ----

LogEntryChain::ChunkPtr LogEntryChain::TakeChunk(size_t need) {
  constexpr size_t kCapacity = kChunkBytes - sizeof(Chunk);
  if (need > kCapacity) return NewChunk(RoundUp(need, kLine));
  {
    std::lock_guard lock(spare_mu_);
    if (!spares_.empty()) {
      ChunkPtr c = std::move(spares_.back());
      spares_.pop_back();
      fresh_run_ = 0;
      return c;
    }
  }
  // The first chunks of a run are page-sized, as a shard that logs steadily needs no more than
  // them and its spares; a longer run is a burst the writer thread has not caught up with.
  ++fresh_run_;
  if (fresh_run_ <= kSpareChunks + 1) return NewChunk(kCapacity);
  constexpr size_t kMaxDoublings = std::countr_zero(kMaxBurstChunkBytes / kChunkBytes);
  static_assert(kChunkBytes << kMaxDoublings == kMaxBurstChunkBytes, "a burst chunk is a page doubled");
  const size_t doublings = std::min<size_t>(fresh_run_ - kSpareChunks - 1, kMaxDoublings);
  return NewChunk((kChunkBytes << doublings) - sizeof(Chunk));
}

// Links a chunk with room for `need` bytes after the tail, which is then full.
void LogEntryChain::StartChunk(size_t need) {
  ChunkPtr fresh = TakeChunk(need);
  Chunk* raw = fresh.get();
  if (tail_ == nullptr) {
    first_owned_ = std::move(fresh);
    first_.store(raw, std::memory_order_release);
  } else {
    tail_->next_owned_ = std::move(fresh);
    tail_->next_.store(raw, std::memory_order_release);
  }
  tail_ = raw;
  tail_used_ = 0;
}

void LogEntryChain::Append(uint64_t ticket, bool end, const LogEntryFields& f) {
  const uint32_t type_len = LengthOf(f.type.size());
  const uint32_t msg_len = LengthOf(f.msg.size());
  const uint32_t buf_len = LengthOf(f.buf.size());
  const size_t bytes = RoundUp(sizeof(LogEntryHead) + type_len + msg_len + buf_len, kAlign);
  if (tail_ == nullptr || tail_used_ + bytes > tail_->capacity()) StartChunk(bytes);
  std::byte* at = tail_->data() + tail_used_;
  auto* head = new (at) LogEntryHead;
  head->ticket = ticket;
  head->created = f.created;
  head->has_site = f.site != nullptr;
  if (f.site) head->site = *f.site;
  head->level = f.level;
  head->bytes = static_cast<uint32_t>(bytes);
  head->type_len = type_len;
  head->msg_len = msg_len;
  head->buf_len = buf_len;
  head->end = end;
  std::byte* text = at + sizeof(LogEntryHead);
  if (type_len) std::memcpy(text, f.type.data(), type_len);
  if (msg_len) std::memcpy(text + type_len, f.msg.data(), msg_len);
  if (buf_len) std::memcpy(text + type_len + msg_len, f.buf.data(), buf_len);
  tail_used_ += bytes;
  tail_->published_.store(tail_used_, std::memory_order_release);
}

// ---- Consumer side ----

const LogEntryHead* LogEntryChain::Peek() {
  if (!head_) {
    Chunk* first = first_.load(std::memory_order_acquire);
    if (first == nullptr) return nullptr;
    head_ = std::move(first_owned_);  // published before first_
    read_ = head_published_ = 0;
  }
  for (;;) {
    if (read_ < head_published_) return EntryAt(read_);
    head_published_ = head_->published_.load(std::memory_order_acquire);
    if (read_ < head_published_) continue;
    if (head_->next_.load(std::memory_order_acquire) == nullptr) return nullptr;
    // The chunk is full: its last entry was published before the next chunk was linked.
    head_published_ = head_->published_.load(std::memory_order_acquire);
    if (read_ < head_published_) continue;
    ChunkPtr next = std::move(head_->next_owned_);
    read_past_.push_back(std::move(head_));
    head_ = std::move(next);
    read_ = head_published_ = 0;
  }
}

const LogEntryHead* LogEntryChain::EntryAt(size_t offset) const {
  return std::launder(reinterpret_cast<const LogEntryHead*>(head_->data() + offset));
}

void LogEntryChain::Advance() { read_ += EntryAt(read_)->bytes; }

void LogEntryChain::Recycle() {
  if (read_past_.empty()) return;
  constexpr size_t kCapacity = kChunkBytes - sizeof(Chunk);
  for (ChunkPtr& c : read_past_) {
    c->published_.store(0, std::memory_order_relaxed);
    c->next_.store(nullptr, std::memory_order_relaxed);
  }
  {
    std::lock_guard lock(spare_mu_);
    for (ChunkPtr& c : read_past_) {
      if (c->capacity() == kCapacity && spares_.size() < kSpareChunks) spares_.push_back(std::move(c));
    }
  }
  read_past_.clear();  // the chunks not kept are freed here, outside the lock
}

void LogEntryChain::ReleaseSpares() {
  std::vector<ChunkPtr> spares;
  std::lock_guard lock(spare_mu_);
  spares.swap(spares_);
}

}  // namespace utils::internal
