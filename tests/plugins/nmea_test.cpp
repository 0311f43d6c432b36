#include "plugins/net/nmea.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <string>

namespace gis {
namespace {

// A GGA sentence with its correct checksum.
const std::string kGGA = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47";

TEST(NmeaParse, ShapesAndFieldCounts) {
  struct Case {
    std::string text;
    int result;
    bool ok;
  };
  const Case cases[] = {
      {" " + kGGA + "\r\n", 0, true},
      {"\t" + kGGA + " \n", 0, true},
      {"$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,*6B", -1, false},       // 14 fields
      {"$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,,extra*11", 0, true},  // 16 fields
      {"$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*00", 0, false},       // wrong checksum
      {"$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*4g", 0, false},  // not hexadecimal
      {"$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47", 0, true},
      {"$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*4", -1, false},  // '*' misplaced
      {"GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47", -1, false},  // no '$'
      {"$A*41", -1, false},                                                             // five characters
      {"  $AB*\r\n", -1, false},
      {"", -1, false},
  };
  for (const Case& c : cases) {
    NMEA n;
    n.IsOK = true;
    EXPECT_EQ(n.ParseText(c.text), c.result) << c.text;
    EXPECT_EQ(n.IsOK, c.ok) << c.text;
  }
}

TEST(NmeaParse, FillsTheFieldsInSentenceOrder) {
  NMEA n;
  ASSERT_EQ(n.ParseText(" " + kGGA + "\r\n"), 0);
  EXPECT_EQ(n.NMEAStr, kGGA);
  EXPECT_EQ(n.CRCCode, "47");
  const std::string fields[] = {n.Type,         n.UTCStr,      n.B,     n.DirB,   n.L,       n.DirL,
                                n.Quality,      n.NumberOfSVs, n.HDOP,  n.Height, n.HeightU, n.HeightGeoid,
                                n.HeightGeoidU, n.DGPSAge,     n.SiteNo};
  const std::string expected[] = {"GPGGA", "123519", "4807.038", "N",    "01131.000", "E", "1", "08",
                                  "0.9",   "545.4",  "M",        "46.9", "M",         "",  ""};
  for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(fields[i], expected[i]) << i;
}

TEST(NmeaParse, FourteenFieldsKeepTheTextButNoFields) {
  NMEA n;
  EXPECT_EQ(n.ParseText("$GPGGA,1,2,3,4,5,6,7,8,9,10,11,12,13*00"), -1);
  EXPECT_EQ(n.NMEAStr, "$GPGGA,1,2,3,4,5,6,7,8,9,10,11,12,13*00");
  EXPECT_EQ(n.CRCCode, "00");
  EXPECT_EQ(n.Type, "");
}

TEST(NmeaChecksum, ExclusiveOrOfTheBodyAsTwoUpperCaseDigits) {
  EXPECT_EQ(CRC(""), 0);
  EXPECT_EQ(CRC("A"), 0x41);
  EXPECT_EQ(CRC("ad"), 5);  // 0x61 ^ 0x64
  NMEA n;
  n.Type = "ad";  // the other fields empty: the body is "ad" and fourteen commas (an even count)
  EXPECT_EQ(n.Encode(), "$ad,,,,,,,,,,,,,,*05");
  n.Type = "A";
  EXPECT_EQ(n.Encode(), "$A,,,,,,,,,,,,,,*41");
  n.Type = "";
  EXPECT_EQ(n.Encode(), "$,,,,,,,,,,,,,,*00");
}

TEST(NmeaEncode, RebuildsTheSentenceWithTheRightChecksum) {
  NMEA n;
  ASSERT_EQ(n.ParseText("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*00"), 0);
  EXPECT_FALSE(n.IsOK);
  EXPECT_EQ(n.Encode(), kGGA);
  NMEA sixteen;
  ASSERT_EQ(sixteen.ParseText("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,,extra*11"), 0);
  EXPECT_EQ(sixteen.Encode(), kGGA);  // the parts after the fifteenth are dropped
}

TEST(NmeaEncode, UpdateUTCTimeReplacesOnlyTheTime) {
  NMEA n;
  ASSERT_EQ(
      n.ParseText("$GNGGA,020816.00,3150.1234567,N,11711.7654321,E,4,20,0.6,35.12,M,-2.00,M,1.0,0001*7A"), 0);
  // 2021-03-04 05:06:07.89 UTC, given in a zone eight hours east
  n.UpdateUTCTime(utils::Time::FromUnix(1614834367, 890000000, utils::Zone::Fixed(8 * 3600)));
  EXPECT_EQ(n.UTCStr, "050607");
  const std::string body = "GNGGA,050607,3150.1234567,N,11711.7654321,E,4,20,0.6,35.12,M,-2.00,M,1.0,0001";
  char sum[3];
  std::snprintf(sum, sizeof sum, "%02X", CRC(body));
  EXPECT_EQ(n.Encode(), "$" + body + "*" + sum);
  NMEA again;
  EXPECT_EQ(again.ParseText(n.Encode()), 0);
  EXPECT_TRUE(again.IsOK);
}

}  // namespace
}  // namespace gis
