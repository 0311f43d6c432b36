// The databases' own command-line clients, for end-to-end tests that read back what the host
// wrote: each runs one SQL text and gives its output, rows by line, the last line end removed.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "db/db_fixture.h"
#include "e2e/support/control_requests.h"

namespace e2e {

// The output of a shell command.
inline std::string CommandOutput(const std::string& command) {
  std::string out;
  if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
    ::pclose(pipe);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

using DBClient = std::function<std::string(const std::string& sql)>;

// sqlite3 on the database file at path.
inline DBClient SqliteClient(const std::string& path) {
  return [path](const std::string& sql) { return CommandOutput("sqlite3 " + ShellQuoted(path) + " " + ShellQuoted(sql)); };
}

// mariadb (tab-separated, no column names) on the server's test database.
inline DBClient MariadbClient(const dbtest::MariadbServer& s) {
  return [s](const std::string& sql) {
    return CommandOutput("MYSQL_PWD=" + ShellQuoted(s.password) + " mariadb --no-defaults -N -B -h" + s.host + " -P" +
                         s.port + " -u" + s.user + " " + s.database + " -e " + ShellQuoted(sql));
  };
}

}  // namespace e2e
