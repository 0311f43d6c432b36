#include "db/sql_literal.h"

#include "foundation/escape.h"
#include "foundation/sprintf.h"

namespace dbutils {
namespace {

std::string TimeLiteral(utils::Time t) {
  const utils::CivilTime c = t.Civil();
  return utils::Sprintf("'%04d-%02d-%02d %02d:%02d:%02d'", c.year, c.month, c.day, c.hour, c.minute, c.second);
}

std::string Quoted(std::string_view s) { return "'" + EscapeSQLText(s) + "'"; }

}  // namespace

std::string EscapeSQLText(std::string_view s) {
  const std::string quoted = utils::EscapeSQLStr(s);
  std::string out;
  out.reserve(quoted.size());
  for (const char c : quoted) {
    out.push_back(c);
    if (c == '\\') out.push_back('\\');
  }
  return out;
}

std::string ToSQLVal(const utils::Variant& v) {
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
      return utils::Sprintf("%f", v);
    case K::Time:
      return TimeLiteral(*v.Get<utils::Time>());
    case K::String:
      return Quoted(*v.Get<std::string>());
    default:
      // Composite values (lists, maps, value trees) can hold quotes in their text form; they are
      // escaped like texts so that no value can end its literal early.
      return Quoted(v.String());
  }
}

}  // namespace dbutils
