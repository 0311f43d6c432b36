// dbutils::SqlScanner: follows one whole SQL text token by token and tells in which context the
// next character stands: plain code, a quoted literal or name, or a comment.
//
// The dialect decides what the databases differ in, and the scanner knows every quoting and
// comment form its database reads:
//   MySQL (MariaDB, in the session sql_mode the driver sets: no ANSI_QUOTES, backslash escapes)
//     '...' and "..." literals, in which a backslash escapes the next character and a doubled
//     quote stands for one; `...` names (`` for one `); "--" comments when a blank or control
//     character (or the end of the text) follows, "#" comments, /* */ comments, and /*! */ and
//     /*M! */ whose body is code.
//   SQLite
//     '...' literals, "..." and `...` names (a doubled quote stands for one), [...] names (up
//     to the first "]"); every "--" starts a comment, /* */ comments; no escapes, no "#".
// Comments do not nest in either dialect.
//
// The resource statements use it to decide where a parameter marker stands, so that a value is
// always rendered for the place the database will read it in.
#pragma once

#include <cstddef>
#include <string_view>

#include "db/sql_literal.h"

namespace dbutils {

enum class SqlContext { Code, SingleQuoted, DoubleQuoted, BackQuoted, Bracketed, LineComment, BlockComment };

class SqlScanner {
 public:
  explicit SqlScanner(SqlDialect dialect = SqlDialect::MySQL) : dialect_(dialect) {}

  SqlDialect dialect() const { return dialect_; }
  // The context of the character that the next Step reads.
  SqlContext context() const { return ctx_; }
  bool InComment() const { return ctx_ == SqlContext::LineComment || ctx_ == SqlContext::BlockComment; }

  // Reads the token that starts at text[i] (one character, an escape pair, a doubled quote, a
  // comment opener or closer) and returns the index after it. text is the whole statement:
  // openers are told by what follows them.
  size_t Step(std::string_view text, size_t i);

 private:
  size_t StepInCode(std::string_view text, size_t i);
  size_t StepInQuotes(std::string_view text, size_t i, char close, bool escapes);

  SqlDialect dialect_;
  SqlContext ctx_ = SqlContext::Code;
};

}  // namespace dbutils
