#include "db/data_backup.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "db/decimal_text.h"
#include "foundation/core/utf8.h"
#include "foundation/text/hex.h"
#include "foundation/text/json_builder.h"
#include "foundation/variant/sprintf.h"
#include "value/json_escape.h"

namespace dbutils {
namespace {

constexpr std::string_view kBytesTag = "$bytes";
constexpr std::string_view kTextTag = "$text";
constexpr std::string_view kNowMark = "$now$";

std::string JsonString(std::string_view s) {
  std::string out = "\"";
  QjCommonLib::EscapeJsonbyte(s, false, out);
  return out + "\"";
}

std::string Tagged(std::string_view tag, std::string_view text) {
  return "{" + JsonString(tag) + ":" + JsonString(text) + "}";
}

// The shortest text that reads back as the same float, and as a float (not an integer).
std::string FloatText(const utils::Variant& v) {
  std::string text = ShortestFloatText(v);
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

// A date-time as MariaDB and SQLite read it back: with its fraction, and the zero time as
// MariaDB's zero date (the only database that hands one over).
std::string DateTimeText(utils::Time t) {
  if (t.IsZero()) return "0000-00-00 00:00:00";
  const utils::CivilTime c = t.Civil();
  std::string text =
      utils::Sprintf("%04d-%02d-%02d %02d:%02d:%02d", c.year, c.month, c.day, c.hour, c.minute, c.second);
  if (c.nanosecond != 0) {
    std::string fraction = utils::Sprintf("%09d", c.nanosecond);
    fraction.erase(fraction.find_last_not_of('0') + 1);
    text += "." + fraction;
  }
  return text;
}

// Whether the older form of a byte string (false / true for one byte 0 or 1, else the text of
// its bytes) restores it exactly: only on MariaDB, which reads a text into a binary column as its
// bytes and a number into a BIT column as its bits.
bool PlainBytesKeep(const utils::Bytes& b, SqlDialect dialect, BackupColumn column) {
  if (dialect != SqlDialect::MySQL) return false;
  const bool zeroOrOne = b.size() == 1 && b[0] <= 1;
  if (column.bit) return zeroOrOne;
  return !zeroOrOne && utils::ValidUTF8(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

std::string BytesText(const utils::Bytes& b, SqlDialect dialect, BackupColumn column) {
  if (!PlainBytesKeep(b, dialect, column)) return Tagged(kBytesTag, utils::Binary2Hex(b));
  if (column.bit) return b[0] != 0 ? "true" : "false";
  return JsonString(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

utils::Result<utils::Bytes> HexBytes(std::string_view hex) {
  const auto isHex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  if (hex.size() % 2 != 0 || !std::all_of(hex.begin(), hex.end(), isHex)) {
    return {{}, utils::Error::New(utils::Sprintf("%s: not an even number of hex digits", kBytesTag))};
  }
  return {utils::HexStrToBuf(hex), {}};
}

// A number the value tree kept as its text: the double it names when that double's own text is
// this one (as the writer writes floats), else the exact decimal text.
utils::Variant NumberValue(const wrapper::SuperValue& v) {
  const std::string_view text = v.val()->NumberText();
  if (!text.empty() && text.find_first_of(".eE") != std::string_view::npos) {
    double d = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
    if (ec == std::errc() && end == text.data() + text.size() && std::isfinite(d) && FloatText(d) == text)
      return d;
  }
  return ColumnValueOf(v);
}

}  // namespace

std::string BackupValueText(const SqlValue& v, SqlDialect dialect, BackupColumn column) {
  const utils::Variant& value = v.Value();
  if (const auto* b = value.Get<utils::Bytes>()) return BytesText(*b, dialect, column);
  if (value.IsFloat() && !CheckWritable(value)) return FloatText(value);
  if (const auto* t = value.Get<utils::Time>()) return JsonString(DateTimeText(*t));
  if (const auto* s = value.Get<std::string>()) return *s == kNowMark ? Tagged(kTextTag, *s) : JsonString(*s);
  return utils::ToJSONValString(value);
}

utils::Result<RestoredValue> RestoredValueOf(const wrapper::SuperValue& v) {
  if (v.IsObject() && v.Length() == 1) {
    if (const wrapper::SuperValue bytes = v.ValueByName(kBytesTag); bytes && bytes.IsString()) {
      auto [b, err] = HexBytes(bytes.String());
      return {{utils::Variant(std::move(b)), false}, err};
    }
    if (const wrapper::SuperValue text = v.ValueByName(kTextTag); text && text.IsString()) {
      return {{utils::Variant(text.String()), true}, {}};
    }
  }
  if (v.val() != nullptr && !v.val()->NumberText().empty()) return {{NumberValue(v), false}, {}};
  return {{ColumnValueOf(v), false}, {}};
}

void DataBackup::WriteTable(std::string_view table, std::string_view keyFields,
                            const std::vector<std::string>& columns) {
  w_ << table << ',' << utils::ToLower(keyFields) << kBackupLineEnd;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) w_ << ',';
    w_ << utils::ToLower(columns[i]);
  }
  w_ << kBackupLineEnd;
}

utils::Error DataBackup::WriteRow(const SqlRow& row) {
  for (const SqlValue& v : row) {
    if (utils::Error err = CheckWritable(v.Value())) return err;
  }
  std::string line = "[";
  for (size_t i = 0; i < row.size(); ++i) {
    if (i > 0) line += ',';
    line += BackupValueText(row[i], dialect_, i < columns_.size() ? columns_[i] : BackupColumn{});
    if (line.size() >= kBackupMaxLine) return utils::Error::New("row longer than 16 MiB");
  }
  line += ']';
  w_ << line << kBackupLineEnd;
  return {};
}

}  // namespace dbutils
