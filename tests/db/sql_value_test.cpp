#include "db/sql_value.h"

#include <gtest/gtest.h>

#include "db/recording_logger.h"

namespace dbutils {
namespace {

using utils::Bytes;
using utils::Variant;

SqlValue Text(const char* s) { return SqlValue(Variant(s)); }
SqlValue Raw(const std::string& s) { return SqlValue(Variant(Bytes(s.begin(), s.end()))); }

TEST(SqlValue, ByteStringOfDigitsReadsAsItsText) {
  const SqlValue v = Raw("42");
  EXPECT_EQ(v.AsInt64(-1), 42);
  EXPECT_EQ(v.AsFloat64(-1), 42.0);
  EXPECT_EQ(v.AsString("d"), "42");
  EXPECT_FALSE(v.AsBool(true));  // a two-byte text outside the truth words
  EXPECT_EQ(v.AsVar(Variant()), Variant("42"));
}

TEST(SqlValue, OneByteZeroOrOneIsABit) {
  EXPECT_TRUE(SqlValue(Variant(Bytes{1})).AsBool(false));
  EXPECT_EQ(SqlValue(Variant(Bytes{1})).AsVar(Variant()), Variant(true));
  EXPECT_EQ(SqlValue(Variant(Bytes{0})).AsString(""), "false");
  EXPECT_TRUE(Text("1").AsBool(false));  // the character 1 is a truth word
  EXPECT_EQ(SqlValue(Variant(Bytes{2})).AsString(""), "\x02");
}

TEST(SqlValue, NoneGivesTheDefaultEverywhere) {
  const SqlValue none;
  EXPECT_EQ(none.AsInt64(9), 9);
  EXPECT_EQ(none.AsFloat64(1.5), 1.5);
  EXPECT_EQ(none.AsString("d"), "d");
  EXPECT_TRUE(none.AsBool(true));
  EXPECT_EQ(none.AsVar(Variant(3)), Variant(3));
  EXPECT_TRUE(none.AsBytes().empty());
}

TEST(SqlValue, UnparsableTextLogsForIntegersButNotForByteFloats) {
  dbtest::ScopedRecordingLogger log;
  EXPECT_EQ(Raw("x").AsInt64(7), 7);
  EXPECT_EQ(Raw("x").AsFloat64(2.5), 2.5);
  EXPECT_EQ(Text("x").AsFloat64(3.5), 3.5);
  const auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].level, 6);
  EXPECT_EQ(lines[0].text, "strconv.ParseInt: parsing \"x\": invalid syntax");
  EXPECT_EQ(lines[1].text, "strconv.ParseFloat: parsing \"x\": invalid syntax");
}

TEST(SqlValue, KindsOutsideAConverterPrintUnknownOnStandardError) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(SqlValue(Variant(1.5)).AsInt64(4), 4);
  EXPECT_TRUE(SqlValue(Variant(false)).AsBool(true));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "UNKONW:float64UNKONW:bool");
}

TEST(SqlValue, IntegerConversionsCutToWidth) {
  const SqlValue big(Variant(int64_t{(int64_t{1} << 32) + 5}));
  EXPECT_EQ(big.AsInt(0), 5);
  EXPECT_EQ(SqlValue(Variant(int64_t{0x1ff})).AsByte(0), 0xff);
  EXPECT_EQ(Text("+12").AsInt64(0), 12);
  EXPECT_EQ(Text("-12").AsInt64(0), -12);
  EXPECT_EQ(SqlValue(Variant(utils::Time::FromUnix(2, 5, utils::Zone::UTC()))).AsInt64(0), 2000000005);
}

TEST(SqlValue, BooleanRulesOfIntegersAndTimes) {
  EXPECT_FALSE(SqlValue(Variant(-1)).AsBool(true));
  EXPECT_FALSE(SqlValue(Variant(0)).AsBool(true));
  EXPECT_TRUE(SqlValue(Variant(2)).AsBool(false));
  EXPECT_FALSE(SqlValue(Variant(uint8_t{0})).AsBool(true));
  EXPECT_TRUE(SqlValue(Variant(utils::Time{})).AsBool(false));
  EXPECT_FALSE(SqlValue(Variant(utils::Time::Now())).AsBool(true));
  EXPECT_TRUE(Text("是").AsBool(false));
  EXPECT_TRUE(Text("").AsBool(true));
}

TEST(SqlValue, DateTimeFromTimeOrTextOnly) {
  const utils::Time def = utils::Time::FromUnix(1, 0, utils::Zone::UTC());
  const utils::Time parsed = Text("2024-01-02 03:04:05").AsDateTime(def);
  EXPECT_EQ(parsed.Civil().year, 2024);
  EXPECT_EQ(parsed.Civil().second, 5);
  EXPECT_EQ(Raw("2024-01-02 03:04:05").AsDateTime(def), def);
  EXPECT_EQ(Text("nonsense").AsDateTime(def), def);
}

TEST(SqlValue, AsBytesGivesTheTextOfOtherValues) {
  EXPECT_EQ(SqlValue(Variant(12)).AsBytes(), (Bytes{'1', '2'}));
  EXPECT_EQ(Raw("ab").AsBytes(), (Bytes{'a', 'b'}));
}

}  // namespace
}  // namespace dbutils
