#include "db/sql_literal.h"

#include <charconv>
#include <cmath>

#include "db/decimal_text.h"
#include "foundation/core/utf8.h"
#include "foundation/text/hex.h"
#include "foundation/variant/sprintf.h"

namespace dbutils {
namespace {

std::string TimeLiteral(utils::Time t) {
  const utils::CivilTime c = t.Civil();
  return utils::Sprintf("'%04d-%02d-%02d %02d:%02d:%02d'", c.year, c.month, c.day, c.hour, c.minute, c.second);
}

// The text between single quotes: the quote doubled, and in MySQL's dialect every backslash
// doubled too; invalid UTF-8 shown as U+FFFD.
std::string Quoted(std::string_view s, SqlDialect dialect) {
  std::string out = "'";
  out.reserve(s.size() + 2);
  for (size_t i = 0; i < s.size();) {
    const utils::DecodedRune d = utils::DecodeRune(s, i);
    i += d.size;
    if (d.rune >= 0x80) {
      utils::AppendRune(out, d.rune);
      continue;
    }
    const char c = static_cast<char>(d.rune);
    out.push_back(c);
    if (c == '\'' || (c == '\\' && dialect == SqlDialect::MySQL)) out.push_back(c);
  }
  return out + "'";
}

bool IsFloat(const utils::Variant& v) {
  return v.kind() == utils::Variant::Kind::Float32 || v.kind() == utils::Variant::Kind::Float64;
}

std::string ShortestFloat(const utils::Variant& v) {
  char buf[64];
  const auto r = v.kind() == utils::Variant::Kind::Float32
                     ? std::to_chars(buf, buf + sizeof buf, *v.Get<float>())
                     : std::to_chars(buf, buf + sizeof buf, v.AsDouble());
  return std::string(buf, r.ptr);
}

// SQLite reads a number literal without a point or exponent as an integer: the float 1.0 would
// be stored as the integer 1 where a column has no type, and -0.0 as 0.
std::string SqliteFloat(const utils::Variant& v) {
  std::string text = ShortestFloat(v);
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

}  // namespace

SqlDialect DialectOfDriver(std::string_view driver) {
  return driver == "sqlite3" || driver == "sqlite" ? SqlDialect::SQLite : SqlDialect::MySQL;
}

std::string ShortestFloatText(const utils::Variant& v) { return ShortestFloat(v); }

utils::Error CheckWritable(const utils::Variant& v) {
  if (IsFloat(v) && !std::isfinite(v.AsDouble()))
    return utils::Error::New(utils::Sprintf("数值[%v]无法写入数据库: 不是有限的数", v));
  return {};
}

namespace {

std::string Render(const utils::Variant& v, SqlDialect dialect) {
  using K = utils::Variant::Kind;
  switch (v.kind()) {
    case K::None:
      return "NULL";
    case K::Bool:
      return *v.Get<bool>() ? "1" : "0";
    case K::Int8:
    case K::Int64:
      return std::to_string(v.AsInt64());
    case K::Int16:
    case K::Int32:
      return "'" + std::to_string(v.AsInt64()) + "'";
    case K::Float32:
    case K::Float64:
      if (CheckWritable(v)) return v.String();
      return dialect == SqlDialect::SQLite ? SqliteFloat(v) : ShortestFloat(v);
    case K::Bytes:
      // A byte string as its bytes, whether they are text or not (both databases read X'..').
      return "X'" + utils::Binary2Hex(*v.Get<utils::Bytes>()) + "'";
    case K::Time:
      return TimeLiteral(*v.Get<utils::Time>());
    case K::String:
      return Quoted(*v.Get<std::string>(), dialect);
    case K::Object:
      if (const DecimalText* d = DecimalOf(v)) {
        // MariaDB reads a number literal as an exact decimal. SQLite reads one beyond a double
        // as a rounded real, while a text is given the column's affinity, which converts it
        // only where the column's type keeps it.
        return dialect == SqlDialect::SQLite ? Quoted(d->Text(), dialect) : d->Text();
      }
      return Quoted(v.String(), dialect);
    default:
      return Quoted(v.String(), dialect);
  }
}

}  // namespace

std::string DisplayLiteral(const utils::Variant& v, SqlDialect dialect) { return Render(v, dialect); }

}  // namespace dbutils
