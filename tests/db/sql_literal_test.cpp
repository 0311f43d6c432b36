#include "db/sql_literal.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <stdexcept>

#include "db/decimal_text.h"
#include "foundation/variant/variant.h"

namespace dbutils {
namespace {

using utils::Variant;

TEST(DisplayLiteral, RendersEachKindAsItsLiteral) {
  const struct {
    Variant value;
    std::string literal;
  } cases[] = {
      {Variant(), "NULL"},
      {true, "1"},
      {false, "0"},
      {int8_t{-3}, "-3"},
      {int64_t{7}, "7"},
      {int16_t{7}, "'7'"},
      {int32_t{-7}, "'-7'"},
      {2.25, "2.25"},
      {1.5f, "1.5"},
      // Floats keep every digit that tells them apart, and small ones stay themselves.
      {31.123456789, "31.123456789"},
      {-1e-300, "-1e-300"},
      {0.1f, "0.1"},
      {1e21, "1e+21"},
      {"O'Brien", "'O''Brien'"},
      {"ends\\", "'ends\\\\'"},
      {"a\\'b", "'a\\\\''b'"},
      {"", "''"},
      {uint32_t{7}, "'7'"},
      {utils::Bytes{1, 2}, "X'0102'"},
      {utils::Bytes{0xff}, "X'FF'"},
  };
  for (const auto& c : cases) EXPECT_EQ(DisplayLiteral(c.value), c.literal) << c.value.TypeName() << " " << c.value.String();
}

// SQLite reads 1 and -0 as integers: its float literals always have a point or an exponent.
TEST(DisplayLiteral, SqliteFloatsStayFloats) {
  EXPECT_EQ(DisplayLiteral(1.0, SqlDialect::SQLite), "1.0");
  EXPECT_EQ(DisplayLiteral(-0.0, SqlDialect::SQLite), "-0.0");
  EXPECT_EQ(DisplayLiteral(1e21, SqlDialect::SQLite), "1e+21");
  EXPECT_EQ(DisplayLiteral(2.25, SqlDialect::SQLite), "2.25");
  EXPECT_EQ(DisplayLiteral(1.0, SqlDialect::MySQL), "1");
}

// A number kept as its decimal text is written as those digits: a number literal for MariaDB,
// which reads it as an exact decimal, a text for SQLite, which gives it the column's affinity.
TEST(DisplayLiteral, WritesADecimalTextAsItsDigits) {
  const Variant v(std::make_shared<DecimalText>("-9223372036854775809"));
  EXPECT_EQ(DisplayLiteral(v, SqlDialect::MySQL), "-9223372036854775809");
  EXPECT_EQ(DisplayLiteral(v, SqlDialect::SQLite), "'-9223372036854775809'");
}

TEST(DisplayLiteral, WritesTimesInTheirOwnZoneWithoutFraction) {
  const utils::Time t = utils::Time::FromCivil(2024, 3, 5, 7, 8, 9, 500000000, utils::Zone::Fixed(8 * 3600));
  EXPECT_EQ(DisplayLiteral(t), "'2024-03-05 07:08:09'");
  EXPECT_EQ(DisplayLiteral(t.In(utils::Zone::UTC())), "'2024-03-04 23:08:09'");
}

// NaN and infinities have no literal: never a word the database would read as a column.
TEST(DisplayLiteral, RefusesNonFiniteFloats) {
  for (const Variant& v : {Variant(std::numeric_limits<double>::infinity()),
                           Variant(-std::numeric_limits<double>::infinity()),
                           Variant(std::numeric_limits<double>::quiet_NaN()),
                           Variant(std::numeric_limits<float>::infinity())}) {
    EXPECT_TRUE(CheckWritable(v)) << v.String();
  }
  EXPECT_FALSE(CheckWritable(Variant(1.5)));
}

// SQLite reads backslashes in literals as text; MySQL as escapes.
TEST(DisplayLiteral, EscapesTextForTheDialect) {
  EXPECT_EQ(DisplayLiteral(Variant("a\\'b"), SqlDialect::MySQL), "'a\\\\''b'");
  EXPECT_EQ(DisplayLiteral(Variant("a\\'b"), SqlDialect::SQLite), "'a\\''b'");
  EXPECT_EQ(DialectOfDriver("sqlite3"), SqlDialect::SQLite);
  EXPECT_EQ(DialectOfDriver("mysql"), SqlDialect::MySQL);
}

// A composite value's text form may hold quotes; it must not end the literal early.
TEST(DisplayLiteral, EscapesTheTextFormOfCompositeValues) {
  const Variant list(utils::VariantList{Variant("x' OR '1'='1")});
  EXPECT_EQ(DisplayLiteral(list), "'[x'' OR ''1''=''1]'");
}

}  // namespace
}  // namespace dbutils
