// dbutils::SqlScanner: follows one whole SQL text token by token and tells in which context the
// next character stands: plain code, a quoted literal or name, or a comment.
//
// It reads the text as the session that runs it reads it (SqlReading): the dialect, and for
// MariaDB the session's NO_BACKSLASH_ESCAPES and ANSI_QUOTES modes.
//   MySQL (MariaDB)
//     '...' literals, and "..." literals unless ANSI_QUOTES makes them names; inside them a
//     backslash escapes the next character unless NO_BACKSLASH_ESCAPES, and a doubled quote
//     stands for one; `...` names (`` for one `); "--" comments when a blank or control
//     character (or the end of the text) follows, "#" comments, /* */ comments. A versioned
//     comment (/*! ... */, /*M! ... */) is code to the server when its version allows and a
//     comment otherwise, and ends at the first "*/", in quotes or not: it is a context of its
//     own (VersionedComment), in which nothing can be told to stand anywhere for sure.
//   SQLite
//     '...' literals, "..." and `...` names (a doubled quote stands for one), [...] names (up
//     to the first "]"); every "--" starts a comment, /* */ comments; no escapes, no "#".
// Comments do not nest in either dialect.
//
// The resource statements use it to find where each parameter marker stands.
#pragma once

#include <cstddef>
#include <string_view>

#include "db/sql_literal.h"

namespace dbutils {

// How a session reads SQL text: the dialect and, for MariaDB, the session's text modes.
struct SqlReading {
  SqlDialect dialect = SqlDialect::MySQL;
  bool no_backslash_escapes = false;  // MariaDB NO_BACKSLASH_ESCAPES: "\" is a character in quotes
  bool ansi_quotes = false;           // MariaDB ANSI_QUOTES: "..." is a name
  SqlReading() = default;
  SqlReading(SqlDialect d) : dialect(d) {}  // NOLINT: a dialect reads in its default modes
  SqlReading(SqlDialect d, bool nbe, bool aq) : dialect(d), no_backslash_escapes(nbe), ansi_quotes(aq) {}
  friend bool operator==(const SqlReading&, const SqlReading&) = default;
};

enum class SqlContext {
  Code,
  SingleQuoted,
  DoubleQuoted,
  BackQuoted,
  Bracketed,
  LineComment,
  BlockComment,
  VersionedComment
};

class SqlScanner {
 public:
  explicit SqlScanner(SqlReading reading = {}) : reading_(reading) {}

  const SqlReading& reading() const { return reading_; }
  SqlDialect dialect() const { return reading_.dialect; }
  // The context of the character that the next Step reads.
  SqlContext context() const { return ctx_; }
  bool InComment() const { return ctx_ == SqlContext::LineComment || ctx_ == SqlContext::BlockComment; }
  // Whether a "..." text is read as a string literal (MySQL without ANSI_QUOTES); SQLite reads
  // it as a name when one matches.
  bool DoubleQuotedIsString() const { return reading_.dialect == SqlDialect::MySQL && !reading_.ansi_quotes; }

  // Reads the token that starts at text[i] (one character, an escape pair, a doubled quote, a
  // comment opener or closer) and returns the index after it. text is the whole statement:
  // openers are told by what follows them.
  size_t Step(std::string_view text, size_t i);

 private:
  size_t StepInCode(std::string_view text, size_t i);
  size_t StepInQuotes(std::string_view text, size_t i, char close, bool escapes);

  SqlReading reading_;
  SqlContext ctx_ = SqlContext::Code;
};

}  // namespace dbutils
