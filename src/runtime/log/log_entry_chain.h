// LogEntryChain: one shard of the logger's queue, a chain of fixed-size chunks in which the
// entries of logging calls lie end to end, each a LogEntryHead followed by its log type, message
// and raw bytes. The writer thread reads a shard front to back through contiguous memory, so the
// processor streams an entry's header and texts in with the entries before it, instead of chasing
// one separately allocated entry and message per record.
//
// Producer side (Append): callers serialise it among themselves (the queue's shard lock). Each
// entry is published with one release store of its chunk's fill level; a full chunk is published
// by linking the next one after it. Consumer side (Peek, Advance, Recycle, ReleaseSpares): one
// thread, without locks on the way of the entries. An entry Peek returned stays readable until
// the next Recycle; Recycle hands the chunks read past back to the producer side, which keeps a
// few for reuse (steady logging allocates no chunks) and frees the rest.
//
// An entry larger than a chunk gets a chunk of its own size, freed once read.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

#include "foundation/log/logger.h"
#include "foundation/variant/date_time.h"
#include "foundation/variant/variant.h"
#include "runtime/log/log_record.h"

namespace utils::internal {

// The fields of one logging call; the texts and bytes are copied into the queue.
struct LogEntryFields {
  LogLevel level = 0;
  Time created;
  const SourceLocation* site = nullptr;
  std::string_view type;
  std::string_view msg;
  std::span<const uint8_t> buf;
};

// An entry as it lies in a chunk; its texts follow it.
struct LogEntryHead {
  uint64_t ticket = 0;
  Time created;
  SourceLocation site;
  LogLevel level = 0;
  uint32_t bytes = 0;  // the header and its texts, rounded up to the header's alignment
  uint32_t type_len = 0;
  uint32_t msg_len = 0;
  uint32_t buf_len = 0;
  bool end = false;  // Close's end marker
  bool has_site = false;  // false for LogMsgRaw's records

  std::string_view type() const { return {text(), type_len}; }
  std::string_view msg() const { return {text() + type_len, msg_len}; }
  std::span<const uint8_t> buf() const {
    return {reinterpret_cast<const uint8_t*>(text() + type_len + msg_len), buf_len};
  }

 private:
  const char* text() const { return reinterpret_cast<const char*>(this + 1); }
};

class LogEntryChain {
 public:
  // Chunk size including its control fields: a page, which the processor's prefetcher streams
  // through whole. A shard keeps the chunk being filled from its first entry on: a logger whose
  // sixteen shards have all been used holds 64 KiB of them (more after a burst, see
  // kMaxBurstChunkBytes), and while it is busy up to two spares a shard, which are freed when it
  // goes idle.
  static constexpr size_t kChunkBytes = 4096;
  // Chunks a shard keeps for reuse once read.
  static constexpr size_t kSpareChunks = 2;
  // While the writer thread lags and no spare is left, each fresh chunk after the first
  // kSpareChunks + 1 of a run is twice the one before, up to this size: a burst costs the heap a
  // few large allocations instead of one per page (a new page-sized chunk for every 4 KiB of
  // entries took a third of a bursting thread's time in the allocator). Chunks of another size
  // than kChunkBytes are freed once read, never kept as spares; the chunk being filled when a
  // burst ends stays until it is full, so a shard then holds at most this much.
  static constexpr size_t kMaxBurstChunkBytes = 32 * 1024;

  LogEntryChain() = default;
  ~LogEntryChain();
  LogEntryChain(const LogEntryChain&) = delete;
  LogEntryChain& operator=(const LogEntryChain&) = delete;

  // ---- Producer side ----
  void Append(uint64_t ticket, bool end, const LogEntryFields& f);

  // ---- Consumer side ----
  // The oldest entry not yet read past, or null when every published entry was.
  const LogEntryHead* Peek();
  // Moves past the entry Peek returned.
  void Advance();
  // Chunks read past go back to the producer side; entries Peek returned before are invalid.
  void Recycle();
  // Frees the chunks kept for reuse (the logger has gone idle).
  void ReleaseSpares();

 private:
  class Chunk;
  struct ChunkDelete {
    void operator()(Chunk* c) const;
  };
  using ChunkPtr = std::unique_ptr<Chunk, ChunkDelete>;
  static ChunkPtr NewChunk(size_t capacity);
  static void FreeChain(ChunkPtr chain);

  ChunkPtr TakeChunk(size_t need);
  const LogEntryHead* EntryAt(size_t offset) const;
  void StartChunk(size_t need);

  // Producer side, under the callers' lock.
  Chunk* tail_ = nullptr;  // the chunk being filled; owned through the chain
  size_t tail_used_ = 0;
  size_t fresh_run_ = 0;  // chunks allocated in a row since a spare was last taken
  // Owns the first chunk until the consumer takes it over (after it saw first_).
  ChunkPtr first_owned_;
  std::atomic<Chunk*> first_{nullptr};

  std::mutex spare_mu_;  // guards spares_
  std::vector<ChunkPtr> spares_;

  // Consumer side, on lines of its own: the producer writes its fields with every entry.
  alignas(64) ChunkPtr head_;  // the chunk being read; owns the chain after it
  size_t read_ = 0;
  size_t head_published_ = 0;  // the fill level of head_ last seen
  std::vector<ChunkPtr> read_past_;
};

}  // namespace utils::internal
