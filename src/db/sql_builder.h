// dbutils::SQLBuilder: SQL text written piece by piece through chained calls, each appending one
// fragment exactly as listed (blanks included) and returning the builder:
//
//   b.Select().Fields({"id", "name"}).From("t").Where().Equal("kind", 2).OrderBy().Desc("id").Limit(0, 20)
//   -> SELECT id,name FROM t WHERE kind=? ORDER BY id DESC LIMIT ?, ? (and one blank), bound to
//      2, 0 and 20
//
// Values are bound parameters of the statement ("?" in the text, the value in Bound().args);
// BeginWith and Contain bind the pattern with its "%" (the text's own % and _ keep their
// meaning). Field names, table names and raw fragments (Condi, AddAny, AddFmt, WriteSqlValues)
// go in as given, so they must come from configuration or code, never from a request. Whereflag is 1 once " WHERE " is written (or Reset saw a WHERE), which lets
// CheckWhereAnd write " WHERE " before the first condition and " AND " before the others.
//
// Values, Set, SetFieldValues, EqualValues and WriteSqlValues refuse an odd number of pair
// arguments with std::invalid_argument("kv Pairs 长度必须是双数") before appending anything.
// A builder belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "db/bound_sql.h"
#include "foundation/variant/variant.h"

namespace dbutils {

class SQLBuilder {
 public:
  using Names = std::vector<std::string>;
  using Pairs = utils::VariantList;  // name, value, name, value, ...

  int Whereflag = 0;

  SQLBuilder& Select() { return Append("SELECT "); }
  SQLBuilder& SelectFields(const Names& names);
  SQLBuilder& SelectDistinctFields(const Names& names);
  SQLBuilder& SelecFieldsPrefix(std::string_view prefix, const Names& lists);
  SQLBuilder& Fields(const Names& names);
  // Every name of every comma-separated list, trimmed, empty ones skipped, joined by ", ", each
  // after the prefix when it is not empty.
  SQLBuilder& FieldsPrefix(std::string_view prefix, const Names& lists);
  SQLBuilder& Comma() { return Append(", "); }
  SQLBuilder& From(std::string_view table) { return Append(" FROM ").Append(table); }
  SQLBuilder& LeftJoin(std::string_view table) { return Append(" LEFT JOIN ").Append(table); }
  SQLBuilder& Update(std::string_view table) { return Append("UPDATE ").Append(table).Append(" "); }
  SQLBuilder& Delete(std::string_view table) { return Append("DELETE FROM ").Append(table).Append(" "); }
  SQLBuilder& Set(const Pairs& kv);
  SQLBuilder& SetFieldValues(const Pairs& kv) { return Values(",", "=", kv); }
  SQLBuilder& EqualValues(const Pairs& kv) { return Values(" AND ", "=", kv); }
  // Pairs whose name is not a text are passed over.
  SQLBuilder& Values(std::string_view sep, std::string_view op, const Pairs& kv);
  // name, raw SQL value, ...: the values are written unchanged.
  SQLBuilder& WriteSqlValues(std::string_view sep, std::string_view op, const std::vector<std::string>& kv);

  SQLBuilder& Where();
  SQLBuilder& CheckWhere(const std::function<void(SQLBuilder&)>& whenWhereWritten);
  SQLBuilder& CheckWhereAnd();
  SQLBuilder& CheckAnd();
  SQLBuilder& And() { return Append(" AND "); }
  SQLBuilder& Or() { return Append(" OR "); }
  SQLBuilder& Not() { return Append(" NOT "); }
  SQLBuilder& GBegin();
  SQLBuilder& GEnd();
  SQLBuilder& EqualAny() { return Append(" 1=1 "); }

  SQLBuilder& Equal(std::string_view field, const utils::Variant& value);
  SQLBuilder& AndEqual(std::string_view field, const utils::Variant& value) { return And().Equal(field, value); }
  SQLBuilder& NotEqual(std::string_view field, const utils::Variant& value);
  SQLBuilder& IsNull(std::string_view field) { return Append(field).Append(" IS NULL"); }
  SQLBuilder& EqualNull(std::string_view field) { return Append(field).Append(" is null"); }
  SQLBuilder& IsNullOrEmpty(std::string_view field);
  SQLBuilder& Gt(std::string_view field, const utils::Variant& value) { return Compare(field, ">", value); }
  SQLBuilder& GtEq(std::string_view field, const utils::Variant& value) { return Compare(field, ">=", value); }
  SQLBuilder& Lt(std::string_view field, const utils::Variant& value) { return Compare(field, "<", value); }
  SQLBuilder& LtEq(std::string_view field, const utils::Variant& value) { return Compare(field, "<=", value); }
  SQLBuilder& Between(std::string_view field, const utils::Variant& low, const utils::Variant& high);
  SQLBuilder& EqualFieldMultiOr(std::string_view field, const utils::VariantList& values);
  // The text split at sep; a piece "%NULL%" writes "field is null".
  SQLBuilder& EqualFieldMultiOrStr(std::string_view field, std::string_view text, std::string_view sep);
  SQLBuilder& EqualMultiOr(const utils::Variant& value, const Names& fields) { return FieldsOr(value, fields, "="); }
  SQLBuilder& LikeOr(const utils::Variant& value, const Names& fields) { return FieldsOr(value, fields, " like "); }
  // LIKE 'text%' and LIKE '%text%'; the text is escaped as in a text literal, its own % and _
  // keep their meaning.
  SQLBuilder& BeginWith(std::string_view field, std::string_view text);
  SQLBuilder& Contain(std::string_view field, std::string_view text);

  SQLBuilder& OrderBy() { return Append(" ORDER BY "); }
  SQLBuilder& Ascend(std::string_view field) { return Append(" ").Append(field).Append(" "); }
  SQLBuilder& Desc(std::string_view field) { return Append(field).Append(" DESC"); }
  SQLBuilder& Limit(int64_t offset, int64_t count);

  SQLBuilder& Condi(std::string_view text) { return Append(text); }
  SQLBuilder& AddAny(std::string_view text) { return Append(text); }
  SQLBuilder& AddFmt(std::string_view format, const utils::VariantList& args);
  SQLBuilder& Add(const SQLBuilder& other) {
    sb_.Append(other.sb_);
    return *this;
  }
  // Replaces the text; Whereflag becomes 1 when the text's upper-case form holds "WHERE".
  SQLBuilder& Reset(const BoundSql& stmt);

  size_t Len() const { return sb_.sql.size(); }
  // The text, with "?" for each value.
  const std::string& String() const { return sb_.sql; }
  // The text and the values bound to it.
  const BoundSql& Bound() const { return sb_; }
  int GroupLevel() const { return groupLevel_; }

 private:
  SQLBuilder& Append(std::string_view text) {
    sb_.Add(text);
    return *this;
  }
  SQLBuilder& Bind(const utils::Variant& value) {
    sb_.Bind(value);
    return *this;
  }
  SQLBuilder& Compare(std::string_view field, std::string_view op, const utils::Variant& value);
  SQLBuilder& Joined(const Names& names);
  // The value rendered once; "field<op>value" for each field, joined by " OR ".
  SQLBuilder& FieldsOr(const utils::Variant& value, const Names& fields, std::string_view op);

  BoundSql sb_;
  int groupLevel_ = 0;
};

}  // namespace dbutils
