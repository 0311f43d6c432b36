#include "foundation/text/date_helpers.h"

#include <gtest/gtest.h>

#include "support/local_zone.h"

namespace {

using namespace utils;

class DateHelpers : public ::testing::Test {
 protected:
  void SetUp() override { testsupport::SetLocalZone("CST-8"); }
  static Time Local(int y, int mo, int d, int h, int mi, int s, int64_t ns = 0) {
    return Time::FromCivil(y, mo, d, h, mi, s, ns, Zone::Local());
  }
  static Time Utc(int y, int mo, int d, int h, int mi, int s, int64_t ns = 0) {
    return Time::FromCivil(y, mo, d, h, mi, s, ns, Zone::UTC());
  }
};

TEST_F(DateHelpers, TryStrToTimeForms) {
  const Time def = Utc(2000, 1, 1, 0, 0, 0);
  const Zone local = Zone::Local();
  struct Case {
    const char* text;
    Time want;
  } cases[] = {
      {"2021-05-06 07:08:09", Local(2021, 5, 6, 7, 8, 9)},
      {"2021-05-06 07:08:09.123", Local(2021, 5, 6, 7, 8, 9, 123000000)},
      {"2021-05-06 07:08:09.1234567891", Local(2021, 5, 6, 7, 8, 9, 123456789)},
      {"2021/05/06 07:08:09", Local(2021, 5, 6, 7, 8, 9)},
      {"2021-05-06/07:08:09", Local(2021, 5, 6, 7, 8, 9)},
      {"20210506070809", Local(2021, 5, 6, 7, 8, 9)},
      {"2021/05/06", Local(2021, 5, 6, 0, 0, 0)},
      {"2021-05-06", Local(2021, 5, 6, 0, 0, 0)},
      {"2021-05-06 7:08:09", Local(2021, 5, 6, 7, 8, 9)},
      {"2024-02-29", Local(2024, 2, 29, 0, 0, 0)},
      // ISO 8601's Z means UTC: the instant is 07:08:09 UTC, shown in the given zone.
      {"2021-05-06T07:08:09Z", Utc(2021, 5, 6, 7, 8, 9).In(local)},
      {"2021-05-06T07:08:09.25Z", Utc(2021, 5, 6, 7, 8, 9, 250000000).In(local)},
      // Texts that fit no form give the default.
      {"", def},
      {"2021-5-06 07:08:09", def},
      {"2021-02-30", def},
      {"2023-02-29", def},
      {"2021-13-01", def},
      {"2021-05-06 24:00:00", def},
      {"2021-05-06 07:60:00", def},
      {"2021-05-06 07:08:09 ", def},
      {"2021-05-06T07:08:09", def},
      {"21-05-06", def},
      {"2021-05-06 07:08:09.", def},
  };
  for (const Case& c : cases) {
    const Time got = TryStrToTime(c.text, local, def);
    EXPECT_EQ(got, c.want) << c.text << " -> " << got.String();
  }
  EXPECT_EQ(TryStrToTime("2021-05-06T07:08:09Z", local, def).Civil().hour, 15);
}

TEST_F(DateHelpers, FormattersAndTheZeroInstant) {
  const Time t = Local(2021, 5, 6, 7, 8, 9);
  EXPECT_EQ(DateTimeString2(t), "2021-05-06 07:08:09");
  EXPECT_EQ(DateTimeString2(t.In(Zone::UTC())), "2021-05-05 23:08:09");
  EXPECT_EQ(DateTimeString3(t), "2021-05-06 07:08:09");
  EXPECT_EQ(DateTimeString3(t.Add(500 * Millisecond)), "2021-05-06 07:08:09.5");
  EXPECT_EQ(DateTimeString3(t.Add(120 * Millisecond)), "2021-05-06 07:08:09.12");
  EXPECT_EQ(DateTimeString3(t.Add(900 * Microsecond)), "2021-05-06 07:08:09");
  EXPECT_EQ(DateTimeStringForShortShow(t), "0506 07:08:09");
  EXPECT_EQ(DateTimeString2(ZeroTime), "");
  EXPECT_EQ(DateTimeString2(ZeroTime.In(Zone::Local())), "");
  EXPECT_EQ(DateTimeString3(ZeroTime), "");
  EXPECT_EQ(DateTimeStringForShortShow(ZeroTime.In(Zone::UTC())), "");
  EXPECT_EQ(NowString().size(), 19u);
  EXPECT_EQ(t.String(), "2021-05-06 07:08:09 +0800 CST");
  EXPECT_EQ(Utc(1899, 12, 30, 0, 0, 0, 5).String(), "1899-12-30 00:00:00.000000005 +0000 UTC");
  EXPECT_EQ(DateTimeString2(Utc(1, 1, 1, 0, 0, 1)), "0001-01-01 00:00:01");
}

TEST_F(DateHelpers, UnixZeroAndLocationCopy) {
  EXPECT_TRUE(TimeIsUnixZero(Utc(1969, 12, 31, 23, 59, 59)));
  EXPECT_TRUE(TimeIsUnixZero(Utc(1970, 1, 1, 0, 0, 0, 500000000)));
  EXPECT_FALSE(TimeIsUnixZero(Utc(1970, 1, 1, 0, 0, 1)));
  EXPECT_TRUE(TimeIsUnixZero(ZeroTime));

  const Time t = Utc(2021, 5, 6, 7, 8, 9);
  const Zone east8 = Zone::Fixed(8 * 3600);
  EXPECT_EQ(LocationCopy(t, ZeroTime).zone(), Zone::Local());
  EXPECT_EQ(LocationCopy(t, ZeroTime.In(Zone::Local())).zone(), Zone::UTC());
  EXPECT_EQ(LocationCopy(t, Time::FromCivil(1960, 1, 1, 0, 0, 0, 0, east8)).zone(), Zone::UTC());
  EXPECT_EQ(LocationCopy(t, Time::FromCivil(2020, 1, 1, 0, 0, 0, 0, east8)).zone(), east8);
  EXPECT_EQ(LocationCopy(t, UnixZeroTime).zone(), Zone::Local());
  EXPECT_TRUE(LocationCopy(t, UnixZeroTime).Equal(t));
}

TEST_F(DateHelpers, IntervalSlots) {
  const Time t = Local(2021, 5, 6, 12, 34, 56);
  EXPECT_EQ(FixintervalOffsetTime(t, Minute, 1), Local(2021, 5, 6, 12, 35, 0));
  EXPECT_EQ(FixintervalOffsetTime(t, Minute, 0), Local(2021, 5, 6, 12, 34, 0));
  EXPECT_EQ(FixintervalOffsetTime(t, Minute, -1), Local(2021, 5, 6, 12, 33, 0));
  // Day slots start at 00:00 UTC, 08:00 in a zone eight hours east.
  EXPECT_EQ(FixintervalOffsetTime(t, 24 * Hour, 0), Local(2021, 5, 6, 8, 0, 0));
  // The start of the next whole second; an interval below one second counts as one second.
  const Time frac = t.Add(250 * Millisecond);
  EXPECT_EQ(FixintervalOffsetTime(frac, Second, 1), Local(2021, 5, 6, 12, 34, 57));
  EXPECT_EQ(FixintervalOffsetTime(frac, 100 * Millisecond, 1), Local(2021, 5, 6, 12, 34, 57));
  EXPECT_EQ(FixintervalOffsetTime(frac, Duration(0), 0), Local(2021, 5, 6, 12, 34, 56));
}

TEST_F(DateHelpers, FileNameTemplates) {
  const Time t = Local(2021, 5, 6, 13, 47, 10);
  EXPECT_EQ(ParseTimeFmt("log_$yyyy$$mm$$dd$_$hc$_#qu#.txt", t), "log_20210506_n_45.txt");
  EXPECT_EQ(ParseTimeFmt("$HC$#HC#", t), "nn");
  EXPECT_EQ(ParseTimeFmt("#yyyy#-$yy$#mm#$dd$ #hh#$mi$#ss#$ss$", t), "2021-210506 13471010");
  EXPECT_EQ(ParseTimeFmt("$doy$#doy#", t), "126126");
  EXPECT_EQ(ParseTimeFmt("$timeid$#timeid#", t), "134710134710");
  EXPECT_EQ(ParseTimeFmt("$appuuid$ $yyyy $yy$yy$", t), "$appuuid$ $yyyy 21yy$");
  EXPECT_EQ(ParseTimeFmt("$qu$", Local(2021, 5, 6, 0, 14, 59)), "00");
  EXPECT_EQ(DayOfYear(Local(2021, 1, 1, 0, 0, 0)), "001");
  EXPECT_EQ(DayOfYear(Local(2024, 12, 31, 0, 0, 0)), "366");
  EXPECT_EQ(ToHourChr(Local(2021, 1, 1, 0, 0, 0)), 'a');
  EXPECT_EQ(ToHourChr(Local(2021, 1, 1, 23, 0, 0)), 'x');
}

TEST_F(DateHelpers, DurationsFromText) {
  struct Case {
    const char* text;
    Duration want;
  } cases[] = {
      {"1h30m", 90 * Minute},
      {"-1.5h", -90 * Minute},
      {"300ms", 300 * Millisecond},
      {"1.5us", 1500 * Nanosecond},
      {"2\xC2\xB5s", 2 * Microsecond},
      {"0", Duration(0)},
      {"+5s", 5 * Second},
      {"08:30", 8 * Hour + 30 * Minute},
      {"0830", 8 * Hour + 30 * Minute},
      {"08:30:15", 8 * Hour + 30 * Minute + 15 * Second},
      {"08", 8 * Hour},
      {"8:30", Duration(0)},
      {"25:00", Duration(0)},
      {"1x", Duration(0)},
      {"", Duration(0)},
      {"h", Duration(0)},
      {"9999999999h", Duration(0)},
      {"2562047h47m16.854775807s", Duration(9223372036854775807LL)},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseDuration(c.text).count(), c.want.count()) << c.text;
}

TEST_F(DateHelpers, DurationsAsText) {
  struct Case {
    Duration d;
    const char* want;
  } cases[] = {
      {Duration(0), "0s"},
      {999 * Nanosecond, "999ns"},
      {1500 * Nanosecond, "1.5\xC2\xB5s"},
      {1500 * Microsecond, "1.5ms"},
      {100 * Millisecond, "100ms"},
      {59 * Second, "59s"},
      {60 * Second, "1m0s"},
      {60500 * Millisecond, "1m0.5s"},
      {90 * Minute, "1h30m0s"},
      {-2 * Second, "-2s"},
      {Duration(9223372036854775807LL), "2562047h47m16.854775807s"},
      {Duration(-9223372036854775807LL - 1), "-2562047h47m16.854775808s"},
  };
  for (const Case& c : cases) EXPECT_EQ(DurationStr(c.d), c.want);
}

TEST_F(DateHelpers, StrToTimeDefSingleLayout) {
  const Time def = ZeroTime;
  EXPECT_EQ(StrToTimeDef("00", "04", Zone::UTC(), def), DayZeroTime);
  EXPECT_EQ(StrToTimeDef("2021-05-06 07:08", "2006-01-02 15:04", Zone::UTC(), def), Utc(2021, 5, 6, 7, 8, 0));
  EXPECT_EQ(StrToTimeDef("07:08:09.500", "15:04:05.000", Zone::UTC(), def), Utc(0, 1, 1, 7, 8, 9, 500000000));
  EXPECT_EQ(StrToTimeDef("07:08:09.5", "15:04:05.000", Zone::UTC(), def), def);
  EXPECT_EQ(StrToTimeDef("", "2006", Zone::UTC(), def), def);
  EXPECT_EQ(StrToTimeDef("2021x", "2006", Zone::UTC(), def), def);
}

}  // namespace
