// The connection string of the "mysql" driver:
//   [user[:password]@][tcp[(host:port)] | unix[(socket path)]]/dbname[?param=value&...]
// The last "/" separates the address from the database name, so a password may hold "/";
// the last "@" before it ends the user information. Without an address the server is
// 127.0.0.1:3306. Parameters: timeout, readTimeout, writeTimeout (durations such as 5s, 500ms,
// 1m; 10s, 60s and 60s by default, 0 for none); charset, collation, parseTime, loc, allowNativePasswords, interpolateParams and
// clientFoundRows are accepted and have no effect (connections are always utf8mb4, date-time
// columns always come back typed, an UPDATE always counts the rows it found). Any other parameter is refused.
#pragma once

#include <chrono>
#include <string>

#include "platform/sqldb/value.h"

namespace platform::sqldb::internal {

struct MysqlDsn {
  std::string user;
  std::string password;
  std::string host = "127.0.0.1";
  unsigned port = 3306;
  std::string socket;  // set for the "unix" form
  std::string dbname;
  std::chrono::milliseconds connect_timeout{10'000};
  // A statement stuck behind a lock must not hold its connection for ever: reads and writes of
  // the connection give up after these unless the connection string sets others (0: none).
  std::chrono::milliseconds read_timeout{60'000};
  std::chrono::milliseconds write_timeout{60'000};
};

// The error texts name the part that is wrong, never the password.
os::Error ParseMysqlDsn(const std::string& dsn, MysqlDsn& out);

}  // namespace platform::sqldb::internal
