// The connection pool behind platform::sqldb::DB. A Lease hands one driver connection to one
// user (a statement, its rows, or a transaction) and gives it back to the pool when the last
// holder lets go: idle again when it is sound and the pool is open and has room, else closed.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/sqldb/driver.h"

namespace platform::sqldb::internal {

class Pool : public std::enable_shared_from_this<Pool> {
 public:
  explicit Pool(std::unique_ptr<Connector> connector) : connector_(std::move(connector)) {}

  // An idle connection, or a new one.
  os::Error Take(std::unique_ptr<DriverConn>& conn);
  void Give(std::unique_ptr<DriverConn> conn);
  // The connector's reading (Connector::Reading); a connection made to learn it becomes idle.
  SessionReading Reading();
  void Close();

 private:
  static constexpr size_t kMaxIdle = 2;  // idle connections kept for the next Take

  std::unique_ptr<Connector> connector_;
  std::mutex mu_;  // guards the fields below
  std::vector<std::unique_ptr<DriverConn>> idle_;
  bool closed_ = false;
};

class Lease {
 public:
  Lease(std::shared_ptr<Pool> pool, std::unique_ptr<DriverConn> conn) : pool_(std::move(pool)), conn_(std::move(conn)) {}
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  ~Lease() { pool_->Give(std::move(conn_)); }

  DriverConn& conn() { return *conn_; }

 private:
  std::shared_ptr<Pool> pool_;
  std::unique_ptr<DriverConn> conn_;
};

}  // namespace platform::sqldb::internal
