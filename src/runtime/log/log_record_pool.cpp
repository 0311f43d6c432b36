#include "runtime/log/log_record_pool.h"

#include <utility>

namespace utils::internal {
namespace {

// Texts above this size are released on return, so one huge message does not stay in the pool.
constexpr size_t kKeepTextBytes = 1024;

template <class Text>
void Trim(Text& text) {
  if (text.capacity() > kKeepTextBytes) Text().swap(text);
}

}  // namespace

// The last record is filled again when the owner's reference is the only one left. Nobody can
// then take a new one, and the copy below, an acquire-release step on the share count, reads the
// count the last other holder left as it let the record go: whatever that holder did with the
// record happened before it is filled again. (Copying first and then finding two references
// would not do: the other holder may let go between the copy and the look, unsynchronised.)
LogRecordRef LogRecordPool::Take() {
  if (last_) {
    if (last_.use_count() == 1) {
      { const LogRecordRef sync = last_; }  // the acquire-release step
      Trim(last_->Source);
      Trim(last_->Typestr);
      Trim(last_->Msg);
      last_->Buf.clear();
      Trim(last_->Buf);
      return std::move(last_);
    }
    last_.reset();  // a writer still holds it: it comes back through the deleter
  }
  std::unique_ptr<LogRecord> rec;
  if (owner_free_.empty()) {
    std::lock_guard lock(mu_);
    owner_free_.swap(free_);
  }
  if (!owner_free_.empty()) {
    rec = std::move(owner_free_.back());
    owner_free_.pop_back();
  }
  if (!rec) rec = std::make_unique<LogRecord>();
  // The deleter holds the pool only weakly: records may outlive the logger that made them.
  return LogRecordRef(rec.release(), [pool = weak_from_this()](LogRecord* r) {
    if (auto p = pool.lock()) p->Give(r);
    else delete r;
  });
}

void LogRecordPool::Give(LogRecord* raw) {
  std::unique_ptr<LogRecord> rec(raw);
  Trim(rec->Source);
  Trim(rec->Typestr);
  Trim(rec->Msg);
  Bytes().swap(rec->Buf);
  if (std::this_thread::get_id() == owner_) {
    if (owner_free_.size() < kMaxFree) owner_free_.push_back(std::move(rec));
    return;
  }
  {
    std::lock_guard lock(mu_);
    if (free_.size() < kMaxShared) {
      free_.push_back(std::move(rec));
      return;
    }
  }
  // rec is deleted here, outside the lock.
}

}  // namespace utils::internal
