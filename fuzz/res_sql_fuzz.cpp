// Fuzzes the resource statements: a random template is filled with random values through the
// resource engine (ResSql) in every way a session may read it, and the statement that would run
// is checked: no value ever appears in its text (every value is a bound argument), each
// argument has its placeholder, and every placeholder stands in code as the session reads it.
//
// Input: the first byte picks the reading (dialect and MariaDB text modes); the rest is the
// template and the values, separated by the byte 0x01 (no values: one tricky value).
#include <strings.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sql_scanner.h"
#include "dbservice/res/res_sql.h"

namespace {

using dbutils::SqlContext;
using dbutils::SqlDialect;

[[noreturn]] void Fail(const char* what, std::string_view text) {
  std::fprintf(stderr, "%s\ntext: %.*s\n", what, static_cast<int>(text.size()), text.data());
  std::abort();
}

// Whether the placeholder at each mark stands in code as the session reads the text.
void CheckMarks(const dbutils::BoundSql& stmt, const dbutils::SqlReading& reading) {
  if (stmt.marks.size() != stmt.args.size()) Fail("an argument without its placeholder", stmt.sql);
  dbutils::SqlScanner scanner(reading);
  size_t next = 0;
  for (size_t i = 0; i < stmt.sql.size();) {
    if (next < stmt.marks.size() && stmt.marks[next] == i) {
      if (stmt.sql[i] != '?' || scanner.context() != SqlContext::Code) Fail("a placeholder out of code", stmt.sql);
      ++next;
    }
    i = scanner.Step(stmt.sql, i);
  }
  if (next != stmt.marks.size()) Fail("a placeholder inside another token", stmt.sql);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 4096) return 0;
  const dbutils::SqlReading reading((data[0] & 1) != 0 ? SqlDialect::SQLite : SqlDialect::MySQL, (data[0] & 2) != 0,
                                    (data[0] & 4) != 0);
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<std::string> parts;
  for (size_t at = 0;;) {
    const size_t cut = input.find('\x01', at);
    parts.emplace_back(input.substr(at, cut == std::string_view::npos ? std::string_view::npos : cut - at));
    if (cut == std::string_view::npos) break;
    at = cut + 1;
  }
  const std::string templ = parts.front();
  std::vector<std::string> values(parts.begin() + 1, parts.end());
  if (values.empty()) values.push_back("x' or 1=1 -- \\\" */ \n#");

  // The statement of the template with the values value_for gives each marker, by name.
  using ValueFor = std::function<std::string(std::string_view name, size_t index)>;
  const auto build = [&](const ValueFor& value_for) -> std::optional<dbutils::BoundSql> {
    PrjHttpServ::ResSql sql(templ, reading);
    if (sql.Err()) return std::nullopt;
    std::map<std::string, std::string, std::less<>> value_of;
    sql.FillRemaining([&](std::string_view name) -> std::optional<std::string> {
      auto it = value_of.find(name);
      if (it == value_of.end()) it = value_of.emplace(name, value_for(name, value_of.size())).first;
      return it->second;
    });
    if (sql.Err()) return std::nullopt;
    return sql.Bound();
  };
  const auto fuzzed = [&](std::string_view, size_t i) { return values[i % values.size()]; };
  const std::optional<dbutils::BoundSql> stmt = build(fuzzed);
  if (!stmt) return 0;
  CheckMarks(*stmt, reading);
  // The same template with other values has the same text: no value is part of it. A direction
  // word is a name from a closed set, not a value, and stays as it was.
  const auto other = [&](std::string_view name, size_t i) {
    const std::string v = fuzzed(name, i);
    if (strcasecmp(v.c_str(), "asc") == 0 || strcasecmp(v.c_str(), "desc") == 0) return v;
    return "\x02other value " + std::to_string(i) + "\x02";
  };
  const std::optional<dbutils::BoundSql> again = build(other);
  if (again && again->sql != stmt->sql) Fail("a value is part of the statement's text", stmt->sql);
  return 0;
}
