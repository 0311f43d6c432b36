// Handles for the database tests: a private in-memory sqlite3 database, and the MariaDB server
// of scripts/services.sh (PLGHOST_TEST_SERVICES/mariadb.env). MariaDB tests are skipped, with
// the reason, only when PLGHOST_TEST_SERVICES is not set; a set variable without a usable
// server fails them.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "db/db_conn.h"
#include "platform/sqldb/db.h"

namespace dbtest {

inline dbutils::DBConnRef OpenConn(const std::string& driver, const std::string& dsn, const std::string& dbtype) {
  platform::sqldb::DBRef db;
  const utils::Error openErr = platform::sqldb::DB::Open(driver, dsn, db);
  EXPECT_FALSE(openErr) << openErr.Text();
  if (openErr) return nullptr;
  // The connection string names the handle's share of the handle limit.
  auto [conn, err] = dbutils::DBConn::NewDBConnWithDriverName(db, driver, dbtype, dsn);
  EXPECT_FALSE(err) << err.Text();
  return conn;
}

// Sets the handle limit (per data source) for a test and puts the previous one back.
struct HandleLimitScope {
  explicit HandleLimitScope(int32_t max) : previous(dbutils::GetDBConnBlockMax()) { dbutils::SetDBConnBlockMax(max); }
  ~HandleLimitScope() { dbutils::SetDBConnBlockMax(previous); }
  const int32_t previous;
};

inline dbutils::DBConnRef MemoryConn() { return OpenConn("sqlite3", ":memory:", "sqlite3"); }

// Runs statements that must succeed.
inline void MustExec(dbutils::DBConn& conn, std::initializer_list<std::string> statements) {
  for (const std::string& sql : statements) {
    const utils::Error err = conn.ExecSql(sql).err;
    ASSERT_FALSE(err) << sql << ": " << err.Text();
  }
}

struct MariadbServer {
  std::string host, port, socket, user, password, database;

  // user:password@tcp(host:port)/database?timeout=10s
  std::string Dsn(const std::string& db = "") const {
    return user + ":" + password + "@tcp(" + host + ":" + port + ")/" + (db.empty() ? database : db) + "?timeout=10s";
  }
};

// The server's settings, or a skip / failure of the current test (then false). name is the
// server of scripts/services.sh: "mariadb", or "mariadb-modes" (configured with
// --sql-mode=NO_BACKSLASH_ESCAPES,ANSI_QUOTES).
inline bool FindMariadb(MariadbServer& out, std::string& why, bool& skip, const std::string& name = "mariadb") {
  const char* dir = std::getenv("PLGHOST_TEST_SERVICES");
  skip = dir == nullptr;
  if (skip) {
    why = "PLGHOST_TEST_SERVICES is not set: no MariaDB server to test against (scripts/test.sh starts one)";
    return false;
  }
  std::ifstream in(std::string(dir) + "/" + name + ".env");
  if (!in) {
    why = "no " + name + ".env in " + dir;
    return false;
  }
  std::map<std::string, std::string> env;
  for (std::string line; std::getline(in, line);) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) env[line.substr(0, eq)] = line.substr(eq + 1);
  }
  out = {env["MARIADB_HOST"], env["MARIADB_PORT"], env["MARIADB_SOCKET"], env["MARIADB_USER"],
         env["MARIADB_PASSWORD"], env["MARIADB_DATABASE"]};
  return true;
}

#define PLG_REQUIRE_MARIADB_NAMED(server, name)            \
  do {                                                     \
    std::string why_;                                      \
    bool skip_ = false;                                    \
    if (!::dbtest::FindMariadb(server, why_, skip_, name)) { \
      if (skip_) GTEST_SKIP() << why_;                     \
      FAIL() << why_;                                      \
    }                                                      \
  } while (0)
#define PLG_REQUIRE_MARIADB(server) PLG_REQUIRE_MARIADB_NAMED(server, "mariadb")

}  // namespace dbtest
