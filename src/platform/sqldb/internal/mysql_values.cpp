#include "platform/sqldb/internal/mysql_values.h"

#include <charconv>
#include <cstring>

#include "platform/sqldb/internal/value_text.h"

namespace platform::sqldb::internal {
namespace {

constexpr unsigned kBinaryCharset = 63;

template <class T>
Value Number(const char* data, unsigned long length) {
  T n{};
  const auto [p, ec] = std::from_chars(data, data + length, n);
  if (ec != std::errc() || p != data + length) return std::string(data, length);
  return n;
}

}  // namespace

Value MysqlValue(const MYSQL_FIELD& field, const char* data, unsigned long length) {
  if (!data) return {};
  switch (field.type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_YEAR:
      return Number<int64_t>(data, length);
    case MYSQL_TYPE_LONGLONG:
      return (field.flags & UNSIGNED_FLAG) ? Number<uint64_t>(data, length) : Number<int64_t>(data, length);
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
      return Number<double>(data, length);
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP: {
      const std::string_view text(data, length);
      if (text.starts_with("0000-00-00")) return DateTime{};
      DateTime t;
      if (ParseDateTime(text, t)) return t;
      return std::string(text);
    }
    case MYSQL_TYPE_BIT:
      return Bytes(data, data + length);
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_STRING:
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_GEOMETRY:
      if (field.charsetnr == kBinaryCharset) return Bytes(data, data + length);
      return std::string(data, length);
    default:
      return std::string(data, length);
  }
}

std::string MysqlTypeName(const MYSQL_FIELD& field) {
  const bool binary = field.charsetnr == kBinaryCharset;
  if (field.type == MYSQL_TYPE_NEWDECIMAL || field.type == MYSQL_TYPE_DECIMAL) {
    // The server gives a decimal's display length: its digits, the point when it has a scale,
    // and the sign unless it is unsigned. Its precision and scale say what it can hold.
    const bool is_unsigned = (field.flags & UNSIGNED_FLAG) != 0;
    const unsigned long scale = field.decimals;
    const unsigned long overhead = (scale > 0 ? 1 : 0) + (is_unsigned ? 0 : 1);
    const unsigned long precision = field.length > overhead ? field.length - overhead : 0;
    return "DECIMAL(" + std::to_string(precision) + "," + std::to_string(scale) + ")" +
           (is_unsigned ? " UNSIGNED" : "");
  }
  const bool numeric = field.type == MYSQL_TYPE_TINY || field.type == MYSQL_TYPE_SHORT ||
                       field.type == MYSQL_TYPE_INT24 || field.type == MYSQL_TYPE_LONG ||
                       field.type == MYSQL_TYPE_LONGLONG || field.type == MYSQL_TYPE_FLOAT ||
                       field.type == MYSQL_TYPE_DOUBLE;
  if (numeric && (field.flags & UNSIGNED_FLAG)) {
    MYSQL_FIELD signed_field = field;
    signed_field.flags &= ~UNSIGNED_FLAG;
    return MysqlTypeName(signed_field) + " UNSIGNED";
  }
  switch (field.type) {
    case MYSQL_TYPE_TINY: return "TINYINT";
    case MYSQL_TYPE_SHORT: return "SMALLINT";
    case MYSQL_TYPE_INT24: return "MEDIUMINT";
    case MYSQL_TYPE_LONG: return "INT";
    case MYSQL_TYPE_LONGLONG: return "BIGINT";
    case MYSQL_TYPE_YEAR: return "YEAR";
    case MYSQL_TYPE_FLOAT: return "FLOAT";
    case MYSQL_TYPE_DOUBLE: return "DOUBLE";
    case MYSQL_TYPE_DATE: return "DATE";
    case MYSQL_TYPE_DATETIME: return "DATETIME";
    case MYSQL_TYPE_TIMESTAMP: return "TIMESTAMP";
    case MYSQL_TYPE_TIME: return "TIME";
    case MYSQL_TYPE_BIT: return "BIT";
    case MYSQL_TYPE_ENUM: return "ENUM";
    case MYSQL_TYPE_SET: return "SET";
    case MYSQL_TYPE_JSON: return "JSON";
    case MYSQL_TYPE_GEOMETRY: return "GEOMETRY";
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB: return binary ? "BLOB" : "TEXT";
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_VARCHAR: return binary ? "VARBINARY" : "VARCHAR";
    case MYSQL_TYPE_STRING: return binary ? "BINARY" : "CHAR";
    case MYSQL_TYPE_NULL: return "NULL";
    default: return "";
  }
}

MYSQL_TIME ToMysqlTime(const DateTime& t) {
  MYSQL_TIME m;
  std::memset(&m, 0, sizeof m);
  m.year = static_cast<unsigned>(t.year);
  m.month = static_cast<unsigned>(t.month);
  m.day = static_cast<unsigned>(t.day);
  m.hour = static_cast<unsigned>(t.hour);
  m.minute = static_cast<unsigned>(t.minute);
  m.second = static_cast<unsigned>(t.second);
  m.second_part = static_cast<unsigned long>(t.nanosecond / 1000);
  m.time_type = MYSQL_TIMESTAMP_DATETIME;
  return m;
}

}  // namespace platform::sqldb::internal
