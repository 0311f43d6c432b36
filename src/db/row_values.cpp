#include "db/row_values.h"

namespace dbutils {

utils::Time FromDriverDateTime(const platform::sqldb::DateTime& t) {
  if (t == platform::sqldb::DateTime{}) return utils::Time{};
  return utils::Time::FromCivil(t.year, t.month, t.day, t.hour, t.minute, t.second, t.nanosecond, utils::Zone::Local());
}

utils::Variant FromDriverValue(const platform::sqldb::Value& v) {
  struct Visitor {
    utils::Variant operator()(std::monostate) const { return {}; }
    utils::Variant operator()(int64_t i) const { return i; }
    utils::Variant operator()(uint64_t u) const { return u; }
    utils::Variant operator()(double d) const { return d; }
    utils::Variant operator()(bool b) const { return b; }
    utils::Variant operator()(const std::string& s) const { return s; }
    utils::Variant operator()(const platform::sqldb::Bytes& b) const { return utils::Bytes(b); }
    utils::Variant operator()(const platform::sqldb::DateTime& t) const { return FromDriverDateTime(t); }
  };
  return std::visit(Visitor{}, v);
}

platform::sqldb::Value ToDriverValue(const utils::Variant& v) {
  using K = utils::Variant::Kind;
  switch (v.kind()) {
    case K::None: return {};
    case K::Bool: return *v.Get<bool>();
    case K::Int8: case K::Int16: case K::Int32: case K::Int64: return v.AsInt64();
    case K::UInt8: case K::UInt16: case K::UInt32: case K::UInt64: return v.AsUInt64();
    case K::Float32: case K::Float64: return v.AsDouble();
    case K::String: return *v.Get<std::string>();
    case K::Bytes: return platform::sqldb::Bytes(*v.Get<utils::Bytes>());
    case K::Time: {
      const utils::CivilTime c = v.Get<utils::Time>()->Civil();
      return platform::sqldb::DateTime{c.year, c.month, c.day, c.hour, c.minute, c.second, c.nanosecond};
    }
    default: return v.String();
  }
}

std::vector<platform::sqldb::Value> ToDriverArgs(std::span<const utils::Variant> args) {
  std::vector<platform::sqldb::Value> out;
  out.reserve(args.size());
  for (const auto& a : args) out.push_back(ToDriverValue(a));
  return out;
}

utils::Result<SqlRow> TakeRowValues(platform::sqldb::Rows& rows) {
  std::vector<platform::sqldb::Value>& row = rows.TakeRow();
  if (row.size() != rows.Columns().size()) return GetRowValues(rows);
  SqlRow out;
  out.reserve(row.size());
  for (auto& v : row) {
    if (auto* s = std::get_if<std::string>(&v)) {
      out.emplace_back(utils::Variant(std::move(*s)));
    } else if (auto* b = std::get_if<platform::sqldb::Bytes>(&v)) {
      out.emplace_back(utils::Variant(utils::Bytes(std::move(*b))));
    } else {
      out.emplace_back(FromDriverValue(v));
    }
  }
  row.clear();
  return {std::move(out), {}};
}

utils::Result<SqlRow> GetRowValues(const platform::sqldb::Rows& rows) {
  const auto& row = rows.Row();
  if (row.size() != rows.Columns().size()) {
    return {{}, utils::Error::New("sql: expected " + std::to_string(rows.Columns().size()) + " destination arguments in Scan, not " + std::to_string(row.size()))};
  }
  SqlRow out;
  out.reserve(row.size());
  for (const auto& v : row) out.emplace_back(FromDriverValue(v));
  return {std::move(out), {}};
}

}  // namespace dbutils
