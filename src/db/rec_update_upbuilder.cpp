#include "db/rec_update_upbuilder.h"

#include <algorithm>
#include <stdexcept>

#include "db/column_names.h"
#include "foundation/variant/date_time.h"

namespace dbutils {
namespace {

constexpr std::string_view kNowMark = "$now$";

void CheckEnoughValues(size_t names, size_t values) {
  if (values < names) throw std::invalid_argument("values长度必须大于或者等于fields长度");
}

std::string WithSemicolon(std::string list) {
  if (list.empty() || list.back() != ';') list.push_back(';');
  return list;
}

}  // namespace

std::vector<std::string> SplitKeyFields(std::string_view list) {
  const char sep = list.find(';') != std::string_view::npos ? ';' : ',';
  std::vector<std::string> out;
  size_t begin = 0;
  while (true) {
    const size_t end = list.find(sep, begin);
    out.emplace_back(list.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin));
    if (end == std::string_view::npos) break;
    begin = end + 1;
  }
  return out;
}

void RecUpdateUpbuilder::Store(std::string name, utils::Variant value, bool nowMark) {
  if (OnSetValue) OnSetValue(name, value);
  if (const auto* s = value.Get<std::string>(); nowMark && s && *s == kNowMark) value = utils::Time::Now();
  if (CheckValueFunc) {
    if (utils::Error err = CheckValueFunc(name, value)) throw ValueRefused(err.Text());
  }
  for (auto& [k, v] : vals_) {
    if (SameColumnName(k, name)) {
      v = std::move(value);
      return;
    }
  }
  vals_.emplace_back(std::move(name), std::move(value));
}

RecUpdateUpbuilder& RecUpdateUpbuilder::SetValue(std::string name, utils::Variant value) {
  Store(std::move(name), std::move(value), true);
  return *this;
}

RecUpdateUpbuilder& RecUpdateUpbuilder::SetValues(std::span<const utils::Variant> kv) {
  if (kv.size() % 2 != 0) throw std::invalid_argument("kv Pairs 长度必须是双数");
  for (size_t i = 0; i + 1 < kv.size(); i += 2) {
    if (const auto* name = kv[i].Get<std::string>()) Store(*name, kv[i + 1]);
  }
  return *this;
}

RecUpdateUpbuilder& RecUpdateUpbuilder::SetFieldsAnsValues(std::span<const std::string> names,
                                                           std::span<const utils::Variant> values) {
  CheckEnoughValues(names.size(), values.size());
  for (size_t i = 0; i < names.size(); ++i) Store(names[i], values[i]);
  return *this;
}

RecUpdateUpbuilder& RecUpdateUpbuilder::SetFieldsAnsStrValues(std::span<const std::string> names,
                                                              std::span<const std::string> values) {
  CheckEnoughValues(names.size(), values.size());
  for (size_t i = 0; i < names.size(); ++i) Store(names[i], utils::Variant(values[i]));
  return *this;
}

RecUpdateUpbuilder& RecUpdateUpbuilder::SetFieldsAnsStrValuesEx(
    std::span<const std::string> names, std::span<const std::string> values,
    const std::function<bool(std::string&, std::string&)>& filter) {
  CheckEnoughValues(names.size(), values.size());
  for (size_t i = 0; i < names.size(); ++i) {
    std::string name = names[i];
    std::string text = values[i];
    if (name.empty() || (filter && !filter(name, text))) continue;
    Store(std::move(name), utils::Variant(std::move(text)));
  }
  return *this;
}

RecUpdateUpbuilder& RecUpdateUpbuilder::Remove(const std::string& name) {
  std::erase_if(vals_, [&](const auto& kv) { return SameColumnName(kv.first, name); });
  return *this;
}

const utils::Variant* RecUpdateUpbuilder::Find(std::string_view name) const {
  for (const auto& [k, v] : vals_) {
    if (SameColumnName(k, name)) return &v;
  }
  return nullptr;
}

void RecUpdateUpbuilder::SetIgnoreUpdateFields(std::string list) { ignoreUpFields_ = WithSemicolon(std::move(list)); }
void RecUpdateUpbuilder::SetIgnoreInsertFields(std::string list) { ignoreInsertFields_ = WithSemicolon(std::move(list)); }

std::string RecUpdateUpbuilder::FieldSQLV(std::string_view name) const {
  std::string out = FieldPrefix;
  out.append(name);
  out.append(FieldSuffix);
  return out;
}

bool RecUpdateUpbuilder::BeforeBuild(int kind) { return !BeforeBuildFunc || BeforeBuildFunc(*this, kind); }

void RecUpdateUpbuilder::AddCondition(BoundSql& out, const std::string& key, utils::Variant value) {
  std::string name = key;
  const bool raw = OnConvertSQLValueFunc && OnConvertSQLValueFunc(name, value);
  if (value.IsNone()) {
    out.Add(FieldSQLV(name)).Add(" IS NULL");
    return;
  }
  out.Add(FieldSQLV(name)).Add("=").Bind(raw ? utils::Variant(value.String()) : std::move(value));
}

void RecUpdateUpbuilder::AddAssigned(BoundSql& out, std::string& name, utils::Variant value) {
  const bool raw = OnConvertSQLValueFunc && OnConvertSQLValueFunc(name, value);
  out.Bind(raw ? utils::Variant(value.String()) : std::move(value));
}

BoundSql RecUpdateUpbuilder::BuildWhere(std::string_view keyFields) {
  BoundSql out;
  for (const std::string& key : SplitKeyFields(keyFields)) {
    if (key.empty()) continue;
    const utils::Variant* v = Find(key);
    // A condition on part of a composite key matches rows of other keys: no condition at all.
    if (!v) return {};
    if (!out.empty()) out.Add(" AND ");
    AddCondition(out, key, *v);
  }
  return out;
}

BoundSql RecUpdateUpbuilder::BuildWhereWithAll() const {
  BoundSql out;
  for (const auto& [k, v] : vals_) {
    if (!out.empty()) out.Add(" AND ");
    if (v.IsNone()) {
      out.Add(FieldSQLV(k)).Add(" IS NULL");
    } else {
      out.Add(FieldSQLV(k)).Add("=").Bind(v);
    }
  }
  return out;
}

BoundSql RecUpdateUpbuilder::BuildExists(std::string_view fields, std::string_view table,
                                         std::string_view keyFields) {
  BoundSql out;
  out.Add("select ").Add(fields).Add(" from ").Add(table).Add(" where ");
  return out.Append(BuildWhere(keyFields));
}

BoundSql RecUpdateUpbuilder::BuildUpdate(std::string_view table, std::string_view keyFields) {
  if (!BeforeBuild(kBuildUpdate)) return {};
  const BoundSql where = BuildWhere(keyFields);
  if (where.empty()) return {};
  const std::vector<std::string> keys = SplitKeyFields(keyFields);
  BoundSql out;
  out.Add("UPDATE ").Add(table).Add(" SET ");
  bool any = false;
  for (const auto& [k, v] : vals_) {
    const std::string& column = k;  // a lambda cannot capture a structured binding under clang 14
    const bool key =
        std::any_of(keys.begin(), keys.end(), [&](const std::string& f) { return SameColumnName(f, column); });
    if (key || NameListHolds(ignoreUpFields_, k)) continue;
    if (any) out.Add(",");
    any = true;
    std::string name = k;
    BoundSql value;
    AddAssigned(value, name, v);
    out.Add(FieldSQLV(name)).Add("=").Append(value);
  }
  if (!any) return {};
  return out.Add(" WHERE ").Append(where);
}

BoundSql RecUpdateUpbuilder::BuildInsert(std::string_view table) {
  if (!BeforeBuild(kBuildInsert)) return {};
  BoundSql names;
  names.Add("INSERT INTO ").Add(table).Add(" (");
  BoundSql values;
  values.Add(" VALUES(");
  bool first = true;
  for (const auto& [k, v] : vals_) {
    if (NameListHolds(ignoreInsertFields_, k)) continue;
    if (!first) {
      names.Add(",");
      values.Add(",");
    }
    first = false;
    std::string name = k;
    AddAssigned(values, name, v);
    names.Add(FieldSQLV(k));
  }
  // A row of nothing but defaults is no record of the caller's: nothing to write.
  if (first) return {};
  return names.Add(")").Append(values).Add(")");
}

BoundSql RecUpdateUpbuilder::BuildDelete(std::string_view table, std::string_view keyFields) {
  if (!BeforeBuild(kBuildDelete)) return {};
  const BoundSql where = keyFields.empty() ? BuildWhereWithAll() : BuildWhere(keyFields);
  if (where.empty()) return {};
  BoundSql out;
  out.Add("DELETE FROM ").Add(table).Add("  WHERE ");
  return out.Append(where);
}

}  // namespace dbutils
