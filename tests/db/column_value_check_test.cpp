// Values are checked against the declared type of their column before any SQL is written with
// them: the databases would convert what does not fit instead of refusing it.
#include "db/column_value_check.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "db/decimal_text.h"

namespace {

using dbutils::CheckColumnValue;
using dbutils::SqlDialect;
using utils::Variant;

Variant Decimal(const char* text) { return Variant(std::make_shared<dbutils::DecimalText>(text)); }

TEST(ColumnValueCheck, NumericColumnsTakeOnlyValuesTheyHoldExactly) {
  struct Case {
    std::string type;
    Variant value;
    bool fits;
    SqlDialect dialect = SqlDialect::MySQL;
  } cases[] = {
      // Keys that MariaDB would compare as 0 or 1.
      {"INT", Variant("x"), false},
      {"INT", Variant("1abc"), false},
      {"INT", Variant(" 1"), false},
      {"INT", Variant(""), false},
      {"INT", Variant("12"), true},
      {"INT", Variant("-12"), true},
      {"INT", Variant("+12"), true},
      {"INT", Variant(int64_t{7}), true},
      {"INT", Variant(true), true},
      {"INT", Variant(7.0), true},
      {"INT", Variant(7.5), false},
      {"INT", Variant(1e26), false},
      {"BIGINT", Variant("99999999999999999999999999"), false},
      {"BIGINT", Variant("-9223372036854775808"), true},
      {"BIGINT", Variant("-9223372036854775809"), false},
      {"BIGINT", Variant("9223372036854775808"), false},
      {"BIGINT UNSIGNED", Variant("18446744073709551615"), true},
      {"BIGINT UNSIGNED", Variant(uint64_t{18446744073709551615u}), true},
      {"BIGINT UNSIGNED", Variant("18446744073709551616"), false},
      {"BIGINT UNSIGNED", Variant(int64_t{-1}), false},
      {"INT", Variant(int64_t{2147483647}), true},
      {"INT", Variant(int64_t{2147483648}), false},
      {"INT UNSIGNED", Variant(int64_t{4294967295}), true},
      {"TINYINT", Variant(int64_t{-128}), true},
      {"TINYINT", Variant(int64_t{128}), false},
      {"TINYINT UNSIGNED", Variant(int64_t{255}), true},
      {"SMALLINT", Variant(int64_t{40000}), false},
      {"MEDIUMINT UNSIGNED", Variant(int64_t{16777215}), true},
      // SQLite's INTEGER affinity holds 64 bits whatever the declared width.
      {"int(11)", Variant(int64_t{4294967296}), true, SqlDialect::SQLite},
      {"INTEGER", Variant(1e26), false, SqlDialect::SQLite},
      {"INTEGER", Variant("x"), false, SqlDialect::SQLite},
      // Decimal and float columns take numbers and decimal texts.
      {"DECIMAL(65,30)", Variant("12345678901234567890.123456789012345678901234567890"), true},
      {"DECIMAL", Variant("-1.5e3"), true},
      // A MariaDB DECIMAL(p,s) keeps p-s whole and s fraction digits (DECIMAL is DECIMAL(10,0)):
      // it would round or cut the rest.
      {"DECIMAL", Variant("12345678901"), false},
      {"DECIMAL", Variant(int64_t{1234567890}), true},
      {"decimal(10,2)", Variant(1.25), true},
      {"decimal(10,2)", Variant(1.255), false},
      {"decimal(10,2)", Variant("1.2500"), true},
      {"decimal(10,2)", Variant("0.00012e4"), true},
      {"DECIMAL(5)", Variant("123456"), false},
      {"DECIMAL(65,30)", Decimal("-99999999999999999999999999999999999.999999999999999999999999999999"), true},
      {"DECIMAL(65,30)", Decimal("1.0000000000000000000000000000001"), false},
      {"DECIMAL(65,30)", Decimal("1e36"), false},
      // Numbers beyond a double (kept as their text) go to integer columns only within range.
      {"BIGINT", Decimal("-9223372036854775809"), false},
      {"BIGINT UNSIGNED", Decimal("18446744073709551615"), true},
      {"INTEGER", Decimal("99999999999999999999999999"), false, SqlDialect::SQLite},
      // SQLite keeps a DECIMAL column's number as a double or an integer; float columns take the
      // nearest float of every finite number.
      {"DECIMAL(65,30)", Decimal("1.000000000000000000000000000001"), false, SqlDialect::SQLite},
      {"DECIMAL(65,30)", Variant(1.5), true, SqlDialect::SQLite},
      {"DOUBLE", Decimal("0.30000000000000004"), true},
      {"REAL", Decimal("0.30000000000000004"), true, SqlDialect::SQLite},
      {"DOUBLE", Decimal("1e400"), false},
      {"TEXT", Decimal("1.000000000000000000000000000001"), true, SqlDialect::SQLite},
      {"DECIMAL", Variant("1.2.3"), false},
      {"DOUBLE", Variant("abc"), false},
      {"FLOAT UNSIGNED", Variant(1.5), true},
      {"REAL", Variant("."), false, SqlDialect::SQLite},
      {"REAL", Variant("1e400"), false, SqlDialect::SQLite},
      {"DOUBLE PRECISION", Variant("1e-400"), false, SqlDialect::SQLite},
      // SQLite's NUMERIC affinity (DECIMAL, NUMERIC and every type its rules give no other)
      // turns a text that reads as a number into that number: refused unless it stays the
      // same number, and a text that is no number is stored as it is (DECIMAL, NUMERIC: numbers
      // only).
      {"DECIMAL(40,10)", Variant("1e400"), false, SqlDialect::SQLite},
      {"NUMERIC", Variant("-1e400"), false, SqlDialect::SQLite},
      {"DATETIME", Variant("1e-400"), false, SqlDialect::SQLite},
      {"NUMBER", Variant("123456789012345678901234567890"), false, SqlDialect::SQLite},
      {"BOOLEAN", Variant("9223372036854775808"), false, SqlDialect::SQLite},
      {"MONEY", Variant("1.0000000000000001"), false, SqlDialect::SQLite},
      {"MONEY", Decimal("123456789012345678901234567890"), false, SqlDialect::SQLite},
      {"DATE", Variant(" 12"), false, SqlDialect::SQLite},
      {"DATE", Variant("12 "), false, SqlDialect::SQLite},
      {"NUMERIC", Variant("9223372036854775807"), true, SqlDialect::SQLite},
      {"NUMERIC", Variant("-9223372036854775808"), true, SqlDialect::SQLite},
      {"NUMERIC", Decimal("9223372036854775807"), true, SqlDialect::SQLite},
      {"NUMERIC", Variant(uint64_t{9223372036854775808u}), false, SqlDialect::SQLite},
      {"MONEY", Variant("0.1"), true, SqlDialect::SQLite},
      {"MONEY", Variant("0.30000000000000004"), true, SqlDialect::SQLite},
      {"MONEY", Variant("1.50"), true, SqlDialect::SQLite},
      {"NUMBER", Variant("3.0e+5"), true, SqlDialect::SQLite},
      {"NUMBER", Variant("-0.0"), true, SqlDialect::SQLite},
      {"NUMBER", Variant("1.7976931348623157e308"), true, SqlDialect::SQLite},
      {"NUMBER", Variant("4.9e-324"), false, SqlDialect::SQLite},
      {"BOOLEAN", Variant(true), true, SqlDialect::SQLite},
      {"DATETIME", Variant("2024-02-29 10:00:00"), true, SqlDialect::SQLite},
      {"DATETIME", Variant("0x10"), true, SqlDialect::SQLite},
      {"DATETIME", Variant("inf"), true, SqlDialect::SQLite},
      {"NUMERIC", Variant("abc"), false, SqlDialect::SQLite},
      // By SQLite's order of rules: "INT" first (FLOATING POINT is an integer type), then the
      // text types, then BLOB or none (kept as given), then the float types.
      {"FLOATING POINT", Variant(1.5), false, SqlDialect::SQLite},
      {"CHARINT", Variant("x"), false, SqlDialect::SQLite},
      {"VARCHAR(8)", Variant("1e400"), true, SqlDialect::SQLite},
      {"CLOB", Variant("1e400"), true, SqlDialect::SQLite},
      {"BLOB", Variant("1e400"), true, SqlDialect::SQLite},
      {"", Variant("1e400"), true, SqlDialect::SQLite},
      {"FLOAT8", Variant("1e400"), false, SqlDialect::SQLite},
      // Other types and NULL are not checked.
      {"VARCHAR", Variant("x"), true},
      {"DATETIME", Variant("x"), true},
      {"", Variant("x"), true},
      {"INT", Variant(), true},
  };
  for (const Case& c : cases) {
    const utils::Error err = CheckColumnValue("id", c.type, c.value, c.dialect);
    EXPECT_EQ(!err, c.fits) << c.type << " " << c.value.String();
  }
  const utils::Error err = CheckColumnValue("id", "INT", Variant("1abc"), SqlDialect::MySQL);
  EXPECT_EQ(err.Text(), "字段[id]的值[1abc]不能原样写入INT类型的字段");
  EXPECT_EQ(CheckColumnValue("amount", "DECIMAL(40,10)", Variant("1e400"), SqlDialect::SQLite).Text(),
            "字段[amount]的值[1e400]不能原样写入DECIMAL(40,10)类型的字段");
  // The value of a secret column is not shown; a long one is cut after its secrets are masked.
  EXPECT_EQ(CheckColumnValue("db_pwd", "INT", Variant("Hunter2"), SqlDialect::MySQL).Text(),
            "字段[db_pwd]的值[****]不能原样写入INT类型的字段");
  EXPECT_EQ(CheckColumnValue("n", "INT", Variant(std::string(60, 'x') + " token=Hunter2"), SqlDialect::MySQL).Text(),
            "字段[n]的值[" + std::string(60, 'x') + " tok...]不能原样写入INT类型的字段");
}

// A number for a text column is the text of that number; other values and columns keep theirs.
TEST(ColumnValueCheck, NumbersForTextColumnsBecomeTheirText) {
  struct Case {
    std::string type;
    Variant value;
    Variant want;
  } cases[] = {
      {"VARCHAR", Variant(int64_t{1}), Variant("1")},
      {"varchar(16)", Variant(2.5), Variant("2.5")},
      {"CHAR", Decimal("12345678901234567890123"), Variant("12345678901234567890123")},
      {"TEXT", Variant(uint64_t{18446744073709551615ULL}), Variant("18446744073709551615")},
      {"CLOB", Variant(-1.0), Variant("-1")},
      {"VARCHAR", Variant(true), Variant(true)},
      {"VARCHAR", Variant("01"), Variant("01")},
      {"INT", Variant(int64_t{1}), Variant(int64_t{1})},
      {"ENUM", Variant(int64_t{1}), Variant(int64_t{1})},
      {"", Variant(int64_t{1}), Variant(int64_t{1})},
  };
  for (const Case& c : cases) {
    const Variant got = dbutils::ColumnTypedValue(c.type, c.value);
    EXPECT_EQ(got.kind(), c.want.kind()) << c.type << " " << c.value.String();
    EXPECT_EQ(got.String(), c.want.String()) << c.type << " " << c.value.String();
  }
}

}  // namespace
