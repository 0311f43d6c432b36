#include "platform/sqldb/internal/pool.h"

namespace platform::sqldb::internal {

os::Error Pool::Take(std::unique_ptr<DriverConn>& conn) {
  {
    std::lock_guard lock(mu_);
    if (closed_) return os::Error::New("sql: database is closed");
    if (!idle_.empty()) {
      conn = std::move(idle_.back());
      idle_.pop_back();
      return {};
    }
  }
  // Connecting may take long; the pool stays free meanwhile.
  return connector_->Connect(conn);
}

void Pool::Give(std::unique_ptr<DriverConn> conn) {
  if (!conn || conn->Broken()) return;
  std::unique_lock lock(mu_);
  if (closed_ || idle_.size() >= kMaxIdle) {
    lock.unlock();
    conn.reset();  // closed outside the lock
    return;
  }
  idle_.push_back(std::move(conn));
}

SessionReading Pool::Reading() {
  std::unique_ptr<DriverConn> made;
  const SessionReading reading = connector_->Reading(made);
  if (made) Give(std::move(made));
  return reading;
}

void Pool::Close() {
  std::vector<std::unique_ptr<DriverConn>> idle;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    idle.swap(idle_);
  }
}

}  // namespace platform::sqldb::internal
