// dbutils::SqlScanner: follows SQL text character by character and tells in which context the
// next character stands: plain code, a single-quoted or double-quoted literal, a back-quoted
// identifier, a line comment ("-- ", and "#" in MySQL) or a block comment ("/* */").
//
// The dialect decides the details the databases differ in: MySQL reads a backslash inside
// quotes as an escape of the next character, starts a "--" comment only before a blank or a
// control character, knows "#" comments and runs the body of "/*! */" as code; SQLite knows
// no escapes, takes every "--" as a comment and has no "#" comments. A doubled quote inside a
// literal leaves and re-enters it, which comes to the same context.
//
// The resource statements use it to decide where a parameter marker stands, so that a value is
// always rendered for the place the database will read it in.
#pragma once

#include <cstddef>
#include <string_view>

#include "db/sql_literal.h"

namespace dbutils {

enum class SqlContext { Code, SingleQuoted, DoubleQuoted, BackQuoted, LineComment, BlockComment };

class SqlScanner {
 public:
  explicit SqlScanner(SqlDialect dialect = SqlDialect::MySQL) : dialect_(dialect) {}

  SqlDialect dialect() const { return dialect_; }
  // The context of the character that the next Step reads.
  SqlContext context() const { return ctx_; }
  bool InComment() const { return ctx_ == SqlContext::LineComment || ctx_ == SqlContext::BlockComment; }
  // Whether the next character is escaped by a backslash before it.
  bool Escaping() const { return pending_ == '\\'; }

  // Reads the token that starts at text[i] (one character, or an escape pair, a comment opener
  // or closer) and returns the index after it. Text given in several calls is read as one: a
  // token cut by the end of a piece is completed by the next (see pending_).
  size_t Step(std::string_view text, size_t i);
  // Steps over all of text.
  void Feed(std::string_view text);

 private:
  SqlDialect dialect_;
  SqlContext ctx_ = SqlContext::Code;
  // The last character of the previous piece when it may begin a two-character token
  // ("\" in a quote, "-" or "/" in code, "*" in a block comment).
  char pending_ = 0;
};

}  // namespace dbutils
