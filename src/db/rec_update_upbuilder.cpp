#include "db/rec_update_upbuilder.h"

#include <algorithm>
#include <stdexcept>

#include "db/column_names.h"
#include "db/sql_literal.h"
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

std::string RecUpdateUpbuilder::ConditionTerm(const std::string& key, utils::Variant value) {
  std::string name = key;
  const bool raw = OnConvertSQLValueFunc && OnConvertSQLValueFunc(name, value);
  if (value.IsNone()) return FieldSQLV(name) + " IS NULL";
  return FieldSQLV(name) + "=" + (raw ? value.String() : ToSQLVal(value, Dialect));
}

std::string RecUpdateUpbuilder::AssignedValue(std::string& name, utils::Variant value) {
  const bool raw = OnConvertSQLValueFunc && OnConvertSQLValueFunc(name, value);
  return raw ? value.String() : ToSQLVal(value, Dialect);
}

std::string RecUpdateUpbuilder::BuildWhere(std::string_view keyFields) {
  std::string out;
  for (const std::string& key : SplitKeyFields(keyFields)) {
    if (key.empty()) continue;
    const utils::Variant* v = Find(key);
    // A condition on part of a composite key matches rows of other keys: no condition at all.
    if (!v) return "";
    if (!out.empty()) out += " AND ";
    out += ConditionTerm(key, *v);
  }
  return out;
}

std::string RecUpdateUpbuilder::BuildWhereWithAll() const {
  std::string out;
  for (const auto& [k, v] : vals_) {
    if (!out.empty()) out += " AND ";
    out += v.IsNone() ? FieldSQLV(k) + " IS NULL" : FieldSQLV(k) + "=" + ToSQLVal(v, Dialect);
  }
  return out;
}

std::string RecUpdateUpbuilder::BuildExists(std::string_view fields, std::string_view table,
                                            std::string_view keyFields) {
  std::string out = "select ";
  out.append(fields).append(" from ").append(table).append(" where ");
  return out + BuildWhere(keyFields);
}

std::string RecUpdateUpbuilder::BuildUpdate(std::string_view table, std::string_view keyFields) {
  if (!BeforeBuild(kBuildUpdate)) return "";
  const std::string where = BuildWhere(keyFields);
  if (where.empty()) return "";
  const std::vector<std::string> keys = SplitKeyFields(keyFields);
  std::string sets;
  for (const auto& [k, v] : vals_) {
    const std::string& column = k;  // a lambda cannot capture a structured binding under clang 14
    const bool key =
        std::any_of(keys.begin(), keys.end(), [&](const std::string& f) { return SameColumnName(f, column); });
    if (key || NameListHolds(ignoreUpFields_, k)) continue;
    if (!sets.empty()) sets += ",";
    std::string name = k;
    const std::string value = AssignedValue(name, v);
    sets += FieldSQLV(name) + "=" + value;
  }
  if (sets.empty()) return "";
  std::string out = "UPDATE ";
  out.append(table).append(" SET ");
  return out + sets + " WHERE " + where;
}

std::string RecUpdateUpbuilder::BuildInsert(std::string_view table) {
  if (!BeforeBuild(kBuildInsert)) return "";
  std::string names = "INSERT INTO ";
  names.append(table).append(" (");
  std::string values = " VALUES(";
  bool first = true;
  for (const auto& [k, v] : vals_) {
    if (NameListHolds(ignoreInsertFields_, k)) continue;
    if (!first) {
      names += ",";
      values += ",";
    }
    first = false;
    std::string name = k;
    const std::string value = AssignedValue(name, v);
    names += FieldSQLV(k);
    values += value;
  }
  // A row of nothing but defaults is no record of the caller's: nothing to write.
  if (first) return "";
  return names + ")" + values + ")";
}

std::string RecUpdateUpbuilder::BuildDelete(std::string_view table, std::string_view keyFields) {
  if (!BeforeBuild(kBuildDelete)) return "";
  const std::string where = keyFields.empty() ? BuildWhereWithAll() : BuildWhere(keyFields);
  if (where.empty()) return "";
  std::string out = "DELETE FROM ";
  out.append(table).append("  WHERE ");
  return out + where;
}

}  // namespace dbutils
