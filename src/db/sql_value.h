// dbutils::SqlValue: one cell of a query row, holding the plain value the driver delivered
// (none for NULL), with converters that fall back to the caller's default. A driver may deliver
// a value typed or as a byte string of its text; the converters read a byte string as its text,
// and a byte string of exactly one byte 0 or 1 (a BIT(1) column) as a boolean.
//
//   AsInt64   signed integers as they are; texts and byte strings parsed in base 10 (a failure
//             is logged at error level, except none); a date-time as Unix nanoseconds; other
//             kinds print "UNKONW:<type>" on standard error; all failures give the default.
//   AsFloat64 signed integers and floats converted; texts parsed (failure logged), byte strings
//             parsed (failure not logged); other kinds "UNKONW:<type>" and the default.
//   AsBool    signed integers: false for 0 and -1, true otherwise; unsigned: false for 0;
//             texts: the truth words ("true", "TRUE", "1", "YES", "yes", "是"), the default for
//             the empty text; byte strings: one byte 0/1, else as a text; a date-time: true for
//             the zero time; other kinds (booleans, floats) "UNKONW:<type>" and the default.
//   AsInt, AsInt32, AsByte cut AsInt64 to 32 or 8 bits; AsFloat32 narrows AsFloat64.
//
// SqlValue is a value type; its converters never change it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/variant/date_time.h"
#include "foundation/variant/variant.h"

namespace dbutils {

class SqlValue {
 public:
  SqlValue() = default;
  explicit SqlValue(utils::Variant v) : value_(std::move(v)) {}

  const utils::Variant& Value() const { return value_; }
  bool IsNull() const { return value_.IsNone(); }

  utils::Variant AsVar(const utils::Variant& def) const;
  std::string AsString(std::string_view def) const;
  utils::Bytes AsBytes() const;
  utils::Time AsDateTime(utils::Time def) const;
  int64_t AsInt64(int64_t def) const;
  int32_t AsInt(int32_t def) const { return static_cast<int32_t>(AsInt64(def)); }
  int32_t AsInt32(int32_t def) const { return AsInt(def); }
  uint8_t AsByte(uint8_t def) const { return static_cast<uint8_t>(AsInt64(def)); }
  double AsFloat64(double def) const;
  float AsFloat32(float def) const { return static_cast<float>(AsFloat64(def)); }
  bool AsBool(bool def) const;

  friend bool operator==(const SqlValue& a, const SqlValue& b) { return a.value_ == b.value_; }

 private:
  utils::Variant value_;
};

using SqlRow = std::vector<SqlValue>;

// A one-byte string 0 or 1 as its boolean; nothing for any other value.
const bool* BitValue(const utils::Variant& v);

}  // namespace dbutils
