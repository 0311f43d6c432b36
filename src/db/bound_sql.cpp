#include "db/bound_sql.h"

#include "db/decimal_text.h"
#include "foundation/core/utf8.h"

namespace dbutils {

BoundSql& BoundSql::Bind(utils::Variant value) {
  // A text reaches the database as valid UTF-8: invalid bytes become U+FFFD, as a column of
  // text would otherwise hold bytes no reader can decode.
  if (const auto* s = value.Get<std::string>(); s && !utils::ValidUTF8(*s)) {
    std::string valid;
    for (size_t i = 0; i < s->size();) {
      const utils::DecodedRune d = utils::DecodeRune(*s, i);
      i += d.size;
      utils::AppendRune(valid, d.rune);
    }
    value = std::move(valid);
  }
  // A date-time is stored as the text the system always wrote ('YYYY-MM-DD hh:mm:ss' in its
  // own zone, no fraction), and an exact decimal as its digits.
  if (value.Get<utils::Time>() != nullptr) {
    const std::string shown = DisplayLiteral(value);
    value = shown.substr(1, shown.size() - 2);
  } else if (const DecimalText* d = DecimalOf(value)) {
    value = std::string(d->Text());
  }
  marks.push_back(sql.size());
  sql.push_back('?');
  args.push_back(std::move(value));
  return *this;
}

BoundSql& BoundSql::Append(const BoundSql& other) {
  const size_t base = sql.size();
  sql += other.sql;
  for (const size_t m : other.marks) marks.push_back(base + m);
  args.insert(args.end(), other.args.begin(), other.args.end());
  return *this;
}

std::string BoundSql::Display(SqlDialect dialect) const {
  std::string out;
  size_t at = 0;
  for (size_t i = 0; i < marks.size() && i < args.size(); ++i) {
    out.append(sql, at, marks[i] - at);
    out += DisplayLiteral(args[i], dialect);
    at = marks[i] + 1;
  }
  out.append(sql, at, std::string::npos);
  return out;
}

}  // namespace dbutils
