#include "value/ole_date.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/text/date_helpers.h"
#include "support/local_zone.h"

namespace QjCommonLib {
namespace {

using utils::Time;
using utils::Zone;

std::string Local(Time t) { return utils::DateTimeString2(t.In(Zone::Local())); }

class OleDate : public ::testing::Test {
 protected:
  void SetUp() override { testsupport::SetLocalZone("CST-8"); }
  void TearDown() override { testsupport::SetLocalZone("UTC0"); }
};

TEST_F(OleDate, DayCountsAndTimes) {
  EXPECT_EQ(Time2DelphiTime(utils::ZeroTime), 0);
  EXPECT_EQ(Time2DelphiTime(utils::ZeroTime.In(Zone::Local())), 0);
  EXPECT_EQ(Local(ToTime(0)), "1899-12-30 00:00:00");
  EXPECT_EQ(Local(ToTime(1.5)), "1899-12-31 12:00:00");
  EXPECT_EQ(Local(ToTime(-1)), "1899-12-29 00:00:00");
  EXPECT_EQ(Local(ToTime(-1.25)), "1899-12-29 06:00:00");
  EXPECT_EQ(Time2DelphiTime(Time::FromCivil(1899, 12, 29, 6, 0, 0, 0, Zone::Local())), -1.25);
  EXPECT_EQ(Local(ToTime(44197.25)), "2021-01-01 06:00:00");
  EXPECT_EQ(Time2DelphiTime(Time::FromCivil(2021, 1, 1, 6, 0, 0, 0, Zone::Local())), 44197.25);
}

TEST_F(OleDate, RoundTripKeepsTheInstantToTheMillisecond) {
  const Time times[] = {
      Time::FromCivil(2021, 5, 6, 7, 8, 9, 123000000, Zone::Local()),
      Time::FromCivil(1970, 1, 1, 0, 0, 1, 0, Zone::UTC()),
      Time::FromCivil(2038, 1, 19, 3, 14, 7, 999000000, Zone::Fixed(-5 * 3600)),
      // Held in UTC: the local calendar date decides the day count, not the date shown in UTC.
      Time::FromCivil(2021, 1, 1, 20, 0, 0, 0, Zone::UTC()),
      // Before the base a time of day stays on its own day.
      Time::FromCivil(1899, 12, 29, 6, 0, 0, 0, Zone::Local()),
      Time::FromCivil(1, 1, 1, 0, 0, 1, 0, Zone::Local()),
  };
  for (const Time& t : times) {
    const Time back = ToTime(Time2DelphiTime(t));
    EXPECT_TRUE(back.Equal(t)) << t.String() << " came back as " << back.String();
    double d = 0;
    WrapTime2Self(d, t);
    EXPECT_EQ(d, Time2DelphiTime(t));
  }
}

TEST(OleDateZones, RoundTripInAZoneWithSummerTime) {
  testsupport::SetLocalZone("CET-1CEST,M3.5.0,M10.5.0/3");
  for (const Time& t : {Time::FromCivil(2021, 7, 1, 23, 30, 0, 0, Zone::Local()),
                        Time::FromCivil(2021, 3, 28, 3, 30, 0, 0, Zone::Local()),
                        Time::FromCivil(2021, 12, 24, 0, 0, 0, 0, Zone::Local())}) {
    EXPECT_TRUE(ToTime(Time2DelphiTime(t)).Equal(t)) << t.String();
  }
  EXPECT_EQ(Local(ToTime(0)), "1899-12-30 00:00:00");
  testsupport::SetLocalZone("UTC0");
}

TEST_F(OleDate, JsonDateTexts) {
  const auto at = [](int64_t unix_sec) { return Time2DelphiTime(Time::FromUnix(unix_sec, 0, Zone::Local())); };
  EXPECT_EQ(ParserJsonTime("/Date(1609459200000)/"), at(1609459200));
  EXPECT_EQ(ParserJsonTime("Date(1609459200000)"), at(1609459200));
  // Ten digits count milliseconds, nine count seconds.
  EXPECT_EQ(ParserJsonTime("Date(1609459200)"), at(1609459));
  EXPECT_EQ(ParserJsonTime("Date(160945920)"), at(160945920));
  EXPECT_EQ(ParserJsonTime("Date(1609459200000+08)"), at(1609459200 + 480));
  EXPECT_EQ(ParserJsonTime("Date(1609459200000-08)"), at(1609459200 - 480));
  EXPECT_EQ(ParserJsonTime("Date(1609459200000+08xyz)"), at(1609459200 + 480));
  EXPECT_EQ(ParserJsonTime("/Date(0)/"), at(0));
  // A leading minus is the sign of the count, as the writers write dates before 1970.
  EXPECT_EQ(ParserJsonTime("/Date(-86400000000)/"), at(-86400000));
  EXPECT_EQ(ParserJsonTime("/Date(-86400000000-08)/"), at(-86400000 - 480));
  for (const char* bad : {"/Date(0)", "Date()", "/Date()/", "Date(1000+8)", "Date(+08)", "Date(x)",
                          "\\/Date(0)\\/", "Date(12a)", "date(0)", "Date(99999999999999999)", ""}) {
    EXPECT_EQ(ParserJsonTime(bad), -1) << bad;
  }
}

}  // namespace
}  // namespace QjCommonLib
