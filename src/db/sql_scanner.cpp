#include "db/sql_scanner.h"

namespace dbutils {
namespace {

bool At(std::string_view text, size_t i, std::string_view token) { return text.substr(i).starts_with(token); }

}  // namespace

size_t SqlScanner::StepInCode(std::string_view text, size_t i) {
  const bool mysql = reading_.dialect == SqlDialect::MySQL;
  const char c = text[i];
  if (At(text, i, "--")) {
    // MySQL's "--" comment needs a blank or control character (or the end) after it.
    if (!mysql || i + 2 >= text.size() || static_cast<unsigned char>(text[i + 2]) <= ' ') {
      ctx_ = SqlContext::LineComment;
      return i + 2;
    }
    return i + 1;
  }
  if (At(text, i, "/*")) {
    // MySQL runs the body of "/*! ... */" and "/*M! ... */" as code when its version allows.
    if (mysql && (At(text, i + 2, "!") || At(text, i + 2, "M!"))) {
      ctx_ = SqlContext::VersionedComment;
      return i + (text[i + 2] == '!' ? 3 : 4);
    }
    ctx_ = SqlContext::BlockComment;
    return i + 2;
  }
  switch (c) {
    case '\'':
      ctx_ = SqlContext::SingleQuoted;
      break;
    case '"':
      ctx_ = SqlContext::DoubleQuoted;
      break;
    case '`':
      ctx_ = SqlContext::BackQuoted;
      break;
    case '[':
      if (!mysql) ctx_ = SqlContext::Bracketed;
      break;
    case '#':
      if (mysql) ctx_ = SqlContext::LineComment;
      break;
    default:
      break;
  }
  return i + 1;
}

size_t SqlScanner::StepInQuotes(std::string_view text, size_t i, char close, bool escapes) {
  const char c = text[i];
  if (escapes && c == '\\') return i + 2 <= text.size() ? i + 2 : i + 1;
  if (c != close) return i + 1;
  // A doubled quote stands for one and stays inside ("]" is never doubled).
  if (close != ']' && i + 1 < text.size() && text[i + 1] == close) return i + 2;
  ctx_ = SqlContext::Code;
  return i + 1;
}

size_t SqlScanner::Step(std::string_view text, size_t i) {
  const bool escapes = reading_.dialect == SqlDialect::MySQL && !reading_.no_backslash_escapes;
  switch (ctx_) {
    case SqlContext::Code:
      return StepInCode(text, i);
    case SqlContext::SingleQuoted:
      return StepInQuotes(text, i, '\'', escapes);
    case SqlContext::DoubleQuoted:
      return StepInQuotes(text, i, '"', escapes && DoubleQuotedIsString());
    case SqlContext::BackQuoted:
      return StepInQuotes(text, i, '`', false);
    case SqlContext::Bracketed:
      return StepInQuotes(text, i, ']', false);
    case SqlContext::LineComment:
      if (text[i] == '\n') ctx_ = SqlContext::Code;
      return i + 1;
    case SqlContext::BlockComment:
    case SqlContext::VersionedComment:
      if (At(text, i, "*/")) {
        ctx_ = SqlContext::Code;
        return i + 2;
      }
      return i + 1;
  }
  return i + 1;
}

}  // namespace dbutils
