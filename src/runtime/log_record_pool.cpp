#include "runtime/log_record_pool.h"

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

// A record stays as it is when the copy below finds no other reference: the copy's increment of
// the share count is an acquire-release step that reads the count the last other holder left
// when it let the record go, so whatever that holder did with the record happened before it is
// filled again. No one can take a new reference to a record that only the owner holds.
LogRecordRef LogRecordPool::Take() {
  if (last_) {
    const LogRecordRef probe = last_;
    if (probe.use_count() == 2) {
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
