#include "platform/sqldb/db.h"

#include "platform/sqldb/internal/pool.h"

namespace platform::sqldb {

Status DB::Open(const std::string& driver, const std::string& dsn, std::shared_ptr<DB>& db, const std::string& source) {
  const std::shared_ptr<const Driver> d = FindDriver(driver);
  if (!d) return Status::Error("sql: unknown driver \"" + driver + "\"");
  std::unique_ptr<Connector> connector;
  if (Status st = d->OpenConnector(dsn, connector)) return st;
  connector->SetSourceName(source);
  db.reset(new DB(driver, std::make_shared<internal::Pool>(std::move(connector))));
  return {};
}

DB::DB(std::string driver, std::shared_ptr<internal::Pool> pool) : driver_(std::move(driver)), pool_(std::move(pool)) {}

DB::~DB() { pool_->Close(); }

Status DB::Acquire(std::shared_ptr<internal::Lease>& lease) {
  std::unique_ptr<DriverConn> conn;
  if (Status st = pool_->Take(conn)) return st;
  lease = std::make_shared<internal::Lease>(pool_, std::move(conn));
  return {};
}

SessionReading DB::Reading() const { return pool_->Reading(); }

Status DB::Ping() {
  std::shared_ptr<internal::Lease> lease;
  if (Status st = Acquire(lease)) return st;
  return lease->conn().Ping();
}

Status DB::Query(const std::string& sql, std::span<const Value> args, Rows& rows) {
  std::shared_ptr<internal::Lease> lease;
  if (Status st = Acquire(lease)) return st;
  std::unique_ptr<DriverRows> driverRows;
  if (Status st = lease->conn().Query(sql, args, driverRows)) return st;
  rows = Rows(std::move(lease), std::move(driverRows));
  return {};
}

Status DB::Exec(const std::string& sql, std::span<const Value> args, ExecResult& result) {
  std::shared_ptr<internal::Lease> lease;
  if (Status st = Acquire(lease)) return st;
  return lease->conn().Exec(sql, args, result);
}

Status DB::Begin(std::unique_ptr<Tx>& tx) {
  std::shared_ptr<internal::Lease> lease;
  if (Status st = Acquire(lease)) return st;
  if (Status st = lease->conn().Begin()) return st;
  tx.reset(new Tx(std::move(lease)));
  return {};
}

Status DB::Close() {
  pool_->Close();
  return {};
}


// ---- Tx ----

namespace {
const char kTxDone[] = "sql: transaction has already been committed or rolled back";
}  // namespace

Tx::Tx(std::shared_ptr<internal::Lease> lease) : lease_(std::move(lease)) {}

Tx::~Tx() {
  if (lease_) lease_->conn().Rollback();
}

Status Tx::Query(const std::string& sql, std::span<const Value> args, Rows& rows) {
  std::lock_guard lock(mu_);
  if (!lease_) return Status::Error(kTxDone);
  std::unique_ptr<DriverRows> driverRows;
  if (Status st = lease_->conn().Query(sql, args, driverRows)) return st;
  rows = Rows(lease_, std::move(driverRows));
  return {};
}

Status Tx::Exec(const std::string& sql, std::span<const Value> args, ExecResult& result) {
  std::lock_guard lock(mu_);
  if (!lease_) return Status::Error(kTxDone);
  return lease_->conn().Exec(sql, args, result);
}

Status Tx::Finish(bool commit) {
  std::shared_ptr<internal::Lease> lease;
  {
    std::lock_guard lock(mu_);
    lease.swap(lease_);
  }
  if (!lease) return Status::Error(kTxDone);
  return commit ? lease->conn().Commit() : lease->conn().Rollback();
}

Status Tx::Commit() { return Finish(true); }
Status Tx::Rollback() { return Finish(false); }

}  // namespace platform::sqldb
