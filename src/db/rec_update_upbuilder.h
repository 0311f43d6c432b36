// dbutils::RecUpdateUpbuilder: the field values of one record and the statements written from
// them for one table: the key condition (BuildWhere), UPDATE, INSERT and DELETE. Every value is
// a bound argument of the statement (BoundSql), never part of its text; when
// OnConvertSQLValueFunc answers true for a value, its "%v" text form is bound in its place.
//
// Field names are written as FieldPrefix + name + FieldSuffix (FieldSQLV). A key field list is
// split at ";" when it holds one, else at ","; its pieces are used as they are. Names are
// compared as the database compares column names (dbutils::SameColumnName): a value set under
// "NAME" replaces the one under "name", and a field is ignored when an ignore list holds it
// (dbutils::NameListHolds) in whatever spelling.
//
// A key condition needs a value for every key field: with one missing it is empty, so no
// UPDATE, DELETE or upsert ever runs on part of a composite key. A BeforeBuildFunc that answers
// false refuses the statement being built: it comes out empty.
//
// Values keep the order in which their names were first set; UPDATE and INSERT write them in
// that order. An empty statement means there is nothing to do (an INSERT without a single
// column comes out empty too); callers skip or refuse it. A builder
// belongs to one thread at a time.
//
// With CheckValueFunc set, every value is checked as it is stored (after OnSetValue and the
// "$now$" conversion) and may be turned into a value of its column's type (a number for a text
// column becomes its text); a value it refuses throws ValueRefused with the hook's text and is
// not stored, so no statement is ever written with it.
//
// SetValues, SetFieldsAnsValues, SetFieldsAnsStrValues and SetFieldsAnsStrValuesEx refuse a
// malformed argument list with std::invalid_argument ("kv Pairs 长度必须是双数",
// "values长度必须大于或者等于fields长度") before anything is stored.
#pragma once

#include <functional>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/bound_sql.h"
#include "foundation/variant/variant.h"

namespace dbutils {

// The statement kinds passed to BeforeBuildFunc.
inline constexpr int kBuildUpdate = 1;
inline constexpr int kBuildInsert = 2;
inline constexpr int kBuildDelete = 3;

// Splits a key field list at ";" when it holds one, else at ",".
std::vector<std::string> SplitKeyFields(std::string_view list);

// A value that its column cannot take as it is (RecUpdateUpbuilder::CheckValueFunc).
class ValueRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class RecUpdateUpbuilder {
 public:
  using BeforeBuildHook = std::function<bool(RecUpdateUpbuilder&, int kind)>;
  using SetValueHook = std::function<void(std::string& name, utils::Variant& value)>;
  using ConvertHook = std::function<bool(std::string& name, utils::Variant& value)>;
  using ValueCheckHook = std::function<utils::Error(const std::string& name, utils::Variant& value)>;

  std::string KeyFields;
  std::string Uptablename;
  std::string FieldPrefix;
  std::string FieldSuffix;
  SqlDialect Dialect = SqlDialect::MySQL;  // how the statements are displayed
  std::map<std::string, int> fieldTypeMap;  // kept for callers; no statement reads it
  BeforeBuildHook BeforeBuildFunc;
  SetValueHook OnSetValue;
  ConvertHook OnConvertSQLValueFunc;
  ValueCheckHook CheckValueFunc;

  // Stores the value (after OnSetValue); the text "$now$" stores the current local time.
  RecUpdateUpbuilder& SetValue(std::string name, utils::Variant value);
  // Name/value pairs; pairs whose name is not a text are skipped; "$now$" stays a text.
  RecUpdateUpbuilder& SetValues(std::span<const utils::Variant> kv);
  RecUpdateUpbuilder& SetFieldsAnsValues(std::span<const std::string> names, std::span<const utils::Variant> values);
  RecUpdateUpbuilder& SetFieldsAnsStrValues(std::span<const std::string> names, std::span<const std::string> values);
  // Empty names are skipped; a filter, when given, may change the pair and answers whether to store it.
  RecUpdateUpbuilder& SetFieldsAnsStrValuesEx(std::span<const std::string> names, std::span<const std::string> values,
                                              const std::function<bool(std::string&, std::string&)>& filter);
  RecUpdateUpbuilder& Remove(const std::string& name);
  void Clear() { vals_.clear(); }
  int Count() const { return static_cast<int>(vals_.size()); }
  // The value stored under the name, or null.
  const utils::Variant* Find(std::string_view name) const;
  const std::vector<std::pair<std::string, utils::Variant>>& Values() const { return vals_; }

  void SetIgnoreUpdateFields(std::string list);
  void SetIgnoreInsertFields(std::string list);

  std::string FieldSQLV(std::string_view name) const;
  BoundSql BuildWhere(std::string_view keyFields);
  BoundSql BuildWhereWithAll() const;
  BoundSql BuildExists(std::string_view fields, std::string_view table, std::string_view keyFields);
  BoundSql BuildUpdate(std::string_view table, std::string_view keyFields);
  BoundSql BuildUpdateEx() { return BuildUpdate(Uptablename, KeyFields); }
  BoundSql BuildInsert(std::string_view table);
  BoundSql BuildDelete(std::string_view table, std::string_view keyFields);

 private:
  void Store(std::string name, utils::Variant value, bool nowMark = false);
  // "name=?" or "name IS NULL" for a condition, with the conversion hook consulted.
  void AddCondition(BoundSql& out, const std::string& name, utils::Variant value);
  // The value's placeholder after "=" in SET and VALUES, with the conversion hook consulted.
  void AddAssigned(BoundSql& out, std::string& name, utils::Variant value);
  bool BeforeBuild(int kind);

  std::string ignoreUpFields_;
  std::string ignoreInsertFields_;
  std::vector<std::pair<std::string, utils::Variant>> vals_;
};

}  // namespace dbutils
