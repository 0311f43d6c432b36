#include "db/sql_scanner.h"

namespace dbutils {
namespace {

bool EndsLineCommentOpener(std::string_view text, size_t i) {
  // MySQL's "--" comment needs a blank or control character (or the end) after it.
  return i >= text.size() || static_cast<unsigned char>(text[i]) <= ' ';
}

}  // namespace

size_t SqlScanner::Step(std::string_view text, size_t i) {
  const char c = text[i];
  const char prev = pending_;
  pending_ = 0;
  const bool mysql = dialect_ == SqlDialect::MySQL;
  switch (ctx_) {
    case SqlContext::Code:
      if (prev == '-' && c == '-' && (!mysql || EndsLineCommentOpener(text, i + 1))) {
        ctx_ = SqlContext::LineComment;
      } else if (prev == '/' && c == '*') {
        // MySQL runs the body of "/*! ... */" and "/*M! ... */" as code.
        const std::string_view rest = text.substr(i + 1);
        const bool executable = mysql && (rest.starts_with("!") || rest.starts_with("M!"));
        if (!executable) ctx_ = SqlContext::BlockComment;
      } else if (c == '\'') {
        ctx_ = SqlContext::SingleQuoted;
      } else if (c == '"') {
        ctx_ = SqlContext::DoubleQuoted;
      } else if (c == '`') {
        ctx_ = SqlContext::BackQuoted;
      } else if (c == '#' && mysql) {
        ctx_ = SqlContext::LineComment;
      } else if (c == '-' || c == '/') {
        pending_ = c;
      }
      return i + 1;
    case SqlContext::SingleQuoted:
    case SqlContext::DoubleQuoted: {
      if (prev == '\\') return i + 1;  // the escaped character
      const char quote = ctx_ == SqlContext::SingleQuoted ? '\'' : '"';
      if (c == quote) {
        ctx_ = SqlContext::Code;
      } else if (c == '\\' && mysql) {
        pending_ = c;
      }
      return i + 1;
    }
    case SqlContext::BackQuoted:
      if (c == '`') ctx_ = SqlContext::Code;
      return i + 1;
    case SqlContext::LineComment:
      if (c == '\n') ctx_ = SqlContext::Code;
      return i + 1;
    case SqlContext::BlockComment:
      if (prev == '*' && c == '/') {
        ctx_ = SqlContext::Code;
      } else if (c == '*') {
        pending_ = c;
      }
      return i + 1;
  }
  return i + 1;
}

void SqlScanner::Feed(std::string_view text) {
  for (size_t i = 0; i < text.size();) i = Step(text, i);
}

}  // namespace dbutils
