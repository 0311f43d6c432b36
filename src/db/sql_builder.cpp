#include "db/sql_builder.h"

#include <stdexcept>

#include "db/text_split.h"
#include "foundation/text/strings.h"
#include "foundation/variant/sprintf.h"

namespace dbutils {
namespace {

void CheckPairs(size_t n) {
  if (n % 2 != 0) throw std::invalid_argument("kv Pairs 长度必须是双数");
}

}  // namespace

SQLBuilder& SQLBuilder::Joined(const Names& names) {
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) Append(",");
    Append(names[i]);
  }
  return *this;
}

SQLBuilder& SQLBuilder::SelectFields(const Names& names) { return Append("SELECT ").Joined(names); }
SQLBuilder& SQLBuilder::SelectDistinctFields(const Names& names) { return Append("SELECT DISTINCT ").Joined(names); }
SQLBuilder& SQLBuilder::Fields(const Names& names) { return Joined(names); }
SQLBuilder& SQLBuilder::SelecFieldsPrefix(std::string_view prefix, const Names& lists) {
  return Append("SELECT ").FieldsPrefix(prefix, lists);
}

SQLBuilder& SQLBuilder::FieldsPrefix(std::string_view prefix, const Names& lists) {
  bool first = true;
  for (const std::string& list : lists) {
    const std::string_view trimmed = utils::Trim(list, kSqlBlanks);
    if (trimmed.empty()) continue;
    for (const std::string& piece : SplitAll(trimmed, ",")) {
      const std::string_view name = utils::Trim(piece, kSqlBlanks);
      if (name.empty()) continue;
      if (!first) Append(", ");
      first = false;
      Append(prefix).Append(name);
    }
  }
  return *this;
}

SQLBuilder& SQLBuilder::Set(const Pairs& kv) {
  CheckPairs(kv.size());
  return Append("SET ").Values(",", "=", kv);
}

SQLBuilder& SQLBuilder::Values(std::string_view sep, std::string_view op, const Pairs& kv) {
  CheckPairs(kv.size());
  bool first = true;
  for (size_t i = 0; i + 1 < kv.size(); i += 2) {
    const auto* name = kv[i].Get<std::string>();
    if (!name) continue;
    if (!first) Append(sep);
    first = false;
    Append(*name).Append(op).Bind(kv[i + 1]);
  }
  return *this;
}

SQLBuilder& SQLBuilder::WriteSqlValues(std::string_view sep, std::string_view op, const std::vector<std::string>& kv) {
  CheckPairs(kv.size());
  for (size_t i = 0; i + 1 < kv.size(); i += 2) {
    if (i > 0) Append(sep);
    Append(kv[i]).Append(op).Append(kv[i + 1]);
  }
  return *this;
}

SQLBuilder& SQLBuilder::Where() {
  Whereflag = 1;
  return Append(" WHERE ");
}

SQLBuilder& SQLBuilder::CheckWhere(const std::function<void(SQLBuilder&)>& whenWhereWritten) {
  if (Whereflag != 1) return Where();
  if (whenWhereWritten) whenWhereWritten(*this);
  return *this;
}

SQLBuilder& SQLBuilder::CheckWhereAnd() { return Whereflag == 1 ? And() : Where(); }

SQLBuilder& SQLBuilder::CheckAnd() { return sb_.empty() ? *this : And(); }

SQLBuilder& SQLBuilder::GBegin() {
  ++groupLevel_;
  return Append("(");
}

SQLBuilder& SQLBuilder::GEnd() {
  --groupLevel_;
  return Append(")");
}

SQLBuilder& SQLBuilder::Equal(std::string_view field, const utils::Variant& value) {
  if (value.IsNone()) return IsNull(field);
  return Append(field).Append("=").Bind(value);
}

SQLBuilder& SQLBuilder::NotEqual(std::string_view field, const utils::Variant& value) {
  if (value.IsNone()) return Append(field).Append(" IS NOT NULL");
  return Append(field).Append("<>").Bind(value);
}

SQLBuilder& SQLBuilder::IsNullOrEmpty(std::string_view field) {
  return Append("(").Append(field).Append(" IS NULL OR ").Append(field).Append("='')");
}

SQLBuilder& SQLBuilder::Compare(std::string_view field, std::string_view op, const utils::Variant& value) {
  return Append(field).Append(op).Bind(value);
}

SQLBuilder& SQLBuilder::Between(std::string_view field, const utils::Variant& low, const utils::Variant& high) {
  return Append(field).Append(" BETWEEN ").Bind(low).Append(" AND ").Bind(high);
}

SQLBuilder& SQLBuilder::EqualFieldMultiOr(std::string_view field, const utils::VariantList& values) {
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) Or();
    Equal(field, values[i]);
  }
  return *this;
}

SQLBuilder& SQLBuilder::EqualFieldMultiOrStr(std::string_view field, std::string_view text, std::string_view sep) {
  const std::vector<std::string> pieces = SplitAll(text, sep);
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) Or();
    if (pieces[i] == "%NULL%") {
      EqualNull(field);
    } else {
      Equal(field, pieces[i]);
    }
  }
  return *this;
}

SQLBuilder& SQLBuilder::FieldsOr(const utils::Variant& value, const Names& fields, std::string_view op) {
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) Or();
    Append(fields[i]).Append(op).Bind(value);
  }
  return *this;
}

SQLBuilder& SQLBuilder::BeginWith(std::string_view field, std::string_view text) {
  return Append(field).Append(" LIKE ").Bind(std::string(text) + "%");
}

SQLBuilder& SQLBuilder::Contain(std::string_view field, std::string_view text) {
  return Append(field).Append(" LIKE ").Bind("%" + std::string(text) + "%");
}

SQLBuilder& SQLBuilder::Limit(int64_t offset, int64_t count) {
  return Append(" LIMIT ").Bind(offset).Append(", ").Bind(count).Append(" ");
}

SQLBuilder& SQLBuilder::AddFmt(std::string_view format, const utils::VariantList& args) {
  return Append(utils::SprintfList(format, args));
}

SQLBuilder& SQLBuilder::Reset(const BoundSql& stmt) {
  sb_ = stmt;
  const std::string& text = stmt.sql;
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  Whereflag = !text.empty() && upper.find("WHERE") != std::string::npos ? 1 : 0;
  return *this;
}

}  // namespace dbutils
