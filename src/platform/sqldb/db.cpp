#include "platform/sqldb/db.h"

#include "platform/sqldb/internal/pool.h"

namespace platform::sqldb {

os::Error DB::Open(const std::string& driver, const std::string& dsn, std::shared_ptr<DB>& db, const std::string& source) {
  const std::shared_ptr<const Driver> d = FindDriver(driver);
  if (!d) return os::Error::New("sql: unknown driver \"" + driver + "\"");
  std::unique_ptr<Connector> connector;
  if (os::Error err = d->OpenConnector(dsn, connector)) return err;
  connector->SetSourceName(source);
  db.reset(new DB(driver, std::make_shared<internal::Pool>(std::move(connector))));
  return {};
}

DB::DB(std::string driver, std::shared_ptr<internal::Pool> pool) : driver_(std::move(driver)), pool_(std::move(pool)) {}

DB::~DB() { pool_->Close(); }

os::Error DB::Acquire(std::shared_ptr<internal::Lease>& lease) {
  std::unique_ptr<DriverConn> conn;
  if (os::Error err = pool_->Take(conn)) return err;
  lease = std::make_shared<internal::Lease>(pool_, std::move(conn));
  return {};
}

SessionReading DB::Reading() const { return pool_->Reading(); }

os::Error DB::Ping() {
  std::shared_ptr<internal::Lease> lease;
  if (os::Error err = Acquire(lease)) return err;
  return lease->conn().Ping();
}

os::Error DB::Query(const std::string& sql, std::span<const Value> args, Rows& rows) {
  std::shared_ptr<internal::Lease> lease;
  if (os::Error err = Acquire(lease)) return err;
  std::unique_ptr<DriverRows> driverRows;
  if (os::Error err = lease->conn().Query(sql, args, driverRows)) return err;
  rows = Rows(std::move(lease), std::move(driverRows));
  return {};
}

os::Error DB::Exec(const std::string& sql, std::span<const Value> args, ExecResult& result) {
  std::shared_ptr<internal::Lease> lease;
  if (os::Error err = Acquire(lease)) return err;
  return lease->conn().Exec(sql, args, result);
}

os::Error DB::Begin(std::unique_ptr<Tx>& tx) {
  std::shared_ptr<internal::Lease> lease;
  if (os::Error err = Acquire(lease)) return err;
  if (os::Error err = lease->conn().Begin()) return err;
  tx.reset(new Tx(std::move(lease)));
  return {};
}

os::Error DB::Close() {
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

os::Error Tx::Query(const std::string& sql, std::span<const Value> args, Rows& rows) {
  std::lock_guard lock(mu_);
  if (!lease_) return os::Error::New(kTxDone);
  std::unique_ptr<DriverRows> driverRows;
  if (os::Error err = lease_->conn().Query(sql, args, driverRows)) return err;
  rows = Rows(lease_, std::move(driverRows));
  return {};
}

os::Error Tx::Exec(const std::string& sql, std::span<const Value> args, ExecResult& result) {
  std::lock_guard lock(mu_);
  if (!lease_) return os::Error::New(kTxDone);
  return lease_->conn().Exec(sql, args, result);
}

os::Error Tx::Finish(bool commit) {
  std::shared_ptr<internal::Lease> lease;
  {
    std::lock_guard lock(mu_);
    lease.swap(lease_);
  }
  if (!lease) return os::Error::New(kTxDone);
  return commit ? lease->conn().Commit() : lease->conn().Rollback();
}

os::Error Tx::Commit() { return Finish(true); }
os::Error Tx::Rollback() { return Finish(false); }

}  // namespace platform::sqldb
