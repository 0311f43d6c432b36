// dbutils::BoundSql: a statement as it runs. Its text holds a placeholder "?" wherever a value
// stands, and the values go to the database as the statement's bound arguments, in order: no
// value is ever written into the text, so no value can change what the text says.
//
// marks keeps where each placeholder stands in the text (a "?" inside a literal or a comment of
// the text is no placeholder), so that Display can render the statement for traces, replies
// ("tracesql", "errsql") and log lines: each placeholder replaced by the value's literal in the
// dialect. The display form is for people to read; it is never run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "db/sql_literal.h"
#include "foundation/variant/variant.h"

namespace dbutils {

using SqlArgs = utils::VariantList;

struct BoundSql {
  std::string sql;
  SqlArgs args;
  std::vector<size_t> marks;  // the offset in sql of each argument's placeholder

  BoundSql() = default;
  // A statement without arguments (its text comes from configuration or code).
  BoundSql(std::string text) : sql(std::move(text)) {}  // NOLINT: a text is a statement without values
  BoundSql(const char* text) : sql(text) {}             // NOLINT

  bool empty() const { return sql.empty(); }
  BoundSql& Add(std::string_view text) {
    sql.append(text);
    return *this;
  }
  // One placeholder, bound to value.
  BoundSql& Bind(utils::Variant value);
  BoundSql& Append(const BoundSql& other);
  // The text with every placeholder shown as its value's literal.
  std::string Display(SqlDialect dialect = SqlDialect::MySQL) const;
};

}  // namespace dbutils
