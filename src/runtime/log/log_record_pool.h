// LogRecordPool: LogRecords for one thread (the logger's writer thread, the pool's owner) to fill,
// each reused once every writer that kept it has let it go. A record comes back through its
// shared_ptr's deleter, in whatever thread drops the last reference, with its texts' buffers
// kept, so steady logging builds records without allocating their texts. Records the owner itself
// drops (the common case: the writers are done when the call returns) go to a list only the
// owner touches; others go to a locked list, which the owner takes over whole when its own runs
// empty (one lock per batch, not per record). The owner's list keeps at most kMaxFree records,
// the locked one kMaxShared: enough for the records a writer's workers hold at once (a batch of
// the app logger's queue limit), so that records dropped on the workers are reused, not deleted
// and allocated anew. A record beyond that, or one returned after the pool's owner let it go, is
// deleted. Take may be called only by the owner, the thread that made the pool.
//
// Before the free lists, Take looks at the record the owner handed back last with Reuse: when
// nobody else holds it any more (the writers are done with it, the common case), it is filled
// again as it is, and no reference count is made and freed per record. So writers may keep a
// record only through its shared_ptr: a weak reference could come back to a record reused since.
#pragma once

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "runtime/log/log_record.h"

namespace utils::internal {

class LogRecordPool : public std::enable_shared_from_this<LogRecordPool> {
  struct Passkey {};

 public:
  static constexpr size_t kMaxFree = 256;
  static constexpr size_t kMaxShared = 1024;

  explicit LogRecordPool(Passkey) {}
  static std::shared_ptr<LogRecordPool> Make() { return std::make_shared<LogRecordPool>(Passkey{}); }

  // A record to fill: every field is overwritten by the caller; Buf is empty.
  LogRecordRef Take();
  // The record the owner has just handed out and no longer needs; Take reuses it once it is
  // the only reference.
  void Reuse(LogRecordRef rec) { last_ = std::move(rec); }

 private:
  void Give(LogRecord* rec);

  const std::thread::id owner_ = std::this_thread::get_id();
  LogRecordRef last_;                                    // the owner's only
  std::vector<std::unique_ptr<LogRecord>> owner_free_;  // the owner's only
  std::mutex mu_;                                       // guards free_
  std::vector<std::unique_ptr<LogRecord>> free_;
};

}  // namespace utils::internal
