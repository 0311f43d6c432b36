// DBConn: opening, closing, the two statement routes and transactions.
#include "db/db_conn.h"

#include "db/row_values.h"
#include "db/text_split.h"
#include "foundation/text/strings.h"
#include "foundation/text/date_helpers.h"
#include "foundation/variant/sprintf.h"

namespace dbutils {
namespace {
const char kNoneTx[] = "None tx!";
}  // namespace

utils::Result<DBConnRef> DBConn::NewDBConnWithDriverName(platform::sqldb::DBRef db, std::string drivername,
                                                         std::string dbtype, std::string_view source) {
  utils::BlockItemRef block;
  utils::BlockCounterRef counter = GetDBConnBlock(source);
  if (counter) {
    const std::chrono::milliseconds wait = GetDBConnBlockWait();
    block = counter->BeginUse2For(wait);
    if (!block) {
      if (db) db->Close();
      return {nullptr, utils::Error::New(utils::Sprintf("数据库连接数已达上限(%d), 等待%d毫秒后仍无空闲连接",
                                                        counter->UseCnt(), wait.count()))};
    }
  }
  return {DBConnRef(new DBConn(std::move(db), std::move(drivername), std::move(dbtype), std::move(counter),
                               std::move(block))),
          {}};
}

DBConn::DBConn(platform::sqldb::DBRef db, std::string drivername, std::string dbtype, utils::BlockCounterRef counter,
               utils::BlockItemRef block)
    : counter_(std::move(counter)), block_(std::move(block)), db_(std::move(db)), drivername_(std::move(drivername)),
      dbtype_(std::move(dbtype)) {}

DBConn::~DBConn() { Close(); }

utils::Error DBConn::Close() {
  if (closed_) return {};
  closed_ = true;
  if (currTx_) currTx_->Rollback();  // its outcome does not matter: the work is abandoned
  currTx_.reset();
  routesOnTx_ = false;
  if (block_) block_->EndUse();
  block_.reset();
  counter_.reset();
  return db_ ? db_->Close() : utils::Error();
}

utils::Error DBConn::Ping() { return db_->Ping(); }

void DBConn::NoteStatement(const std::string& sql) {
  if (block_) block_->SetDebugInfo(utils::Sprintf("[%s]:%s", utils::NowString(), sql));
}

utils::Error DBConn::Record(const utils::Error& err) {
  lastOperaErr_ = err;
  if (lastOperaErr_ && currTx_ && routesOnTx_) txFailed_ = true;
  return lastOperaErr_;
}

utils::Result<platform::sqldb::Rows> DBConn::Query(std::string sql, const SqlArgs& args) {
  NoteStatement(sql);
  if (OnQrySQLFunc) OnQrySQLFunc(sql, args);
  const auto driverArgs = ToDriverArgs(args);
  platform::sqldb::Rows rows;
  utils::Error err = Record(routesOnTx_ && currTx_ ? currTx_->Query(sql, driverArgs, rows)
                                                   : db_->Query(sql, driverArgs, rows));
  return {std::move(rows), std::move(err)};
}

utils::Result<platform::sqldb::ExecResult> DBConn::Exec(std::string sql, const SqlArgs& args) {
  NoteStatement(sql);
  if (OnExecSQLFunc) OnExecSQLFunc(sql, args);
  const auto driverArgs = ToDriverArgs(args);
  platform::sqldb::ExecResult result;
  utils::Error err = Record(routesOnTx_ && currTx_ ? currTx_->Exec(sql, driverArgs, result)
                                                   : db_->Exec(sql, driverArgs, result));
  return {result, std::move(err)};
}

utils::Result<int64_t> DBConn::ExecSql(std::string sql, const SqlArgs& args) {
  auto [result, err] = Exec(std::move(sql), args);
  if (err) return {0, err};
  return {result.rows_affected, {}};
}

SqlOutcome DBConn::ExecBound(const BoundSql& stmt) {
  if (utils::Trim(stmt.sql, kSqlBlanks).empty()) return {};  // nothing to run
  auto [n, err] = ExecSql(stmt.sql, stmt.args);
  if (err) return {-1, stmt.Display(Dialect()), err};
  return {n, stmt.Display(Dialect()), {}};
}

SqlReading DBConn::Reading() {
  if (!reading_) {
    const platform::sqldb::SessionReading r = db_->Reading();
    reading_ = SqlReading(Dialect(), r.no_backslash_escapes, r.ansi_quotes);
  }
  return *reading_;
}

utils::Error DBConn::BeginTrans() {
  std::unique_ptr<platform::sqldb::Tx> tx;
  if (utils::Error err = db_->Begin(tx)) return err;
  currTx_ = std::move(tx);  // an earlier open transaction rolls back as it goes
  routesOnTx_ = true;
  txFailed_ = false;
  return {};
}

utils::Error DBConn::EndTrans(const utils::Error& outcome) {
  if (!currTx_) return {};
  if (outcome || txFailed_) {
    RollBack();  // the work is abandoned either way; the outcome is what the caller reports
    return {};
  }
  return Commit();
}

utils::Error DBConn::FinishTrans(bool commit) {
  routesOnTx_ = false;
  if (!currTx_) return utils::Error::New(kNoneTx);
  const std::unique_ptr<platform::sqldb::Tx> tx = std::move(currTx_);
  return commit ? tx->Commit() : tx->Rollback();
}

utils::Error DBConn::Commit() { return FinishTrans(true); }
utils::Error DBConn::RollBack() { return FinishTrans(false); }

utils::Error DBConn::AutoDoneTrans() {
  if (!currTx_) return {};
  return lastOperaErr_ ? RollBack() : Commit();
}

}  // namespace dbutils
