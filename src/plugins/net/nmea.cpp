#include "plugins/net/nmea.h"

#include <array>
#include <cstdio>
#include <vector>

#include "foundation/text/strings.h"

namespace gis {
namespace {

constexpr size_t kFieldCount = 15;
constexpr std::string_view kTrimmed = " \r\n\t";

// The fifteen fields in sentence order, so that parsing and encoding walk one list.
template <class Record>
auto Fields(Record& n) {
  return std::array{&n.Type,         &n.UTCStr,      &n.B,     &n.DirB,   &n.L,       &n.DirL,
                    &n.Quality,      &n.NumberOfSVs, &n.HDOP,  &n.Height, &n.HeightU, &n.HeightGeoid,
                    &n.HeightGeoidU, &n.DGPSAge,     &n.SiteNo};
}

// The value of one hexadecimal digit, or -1.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::vector<std::string_view> SplitComma(std::string_view body) {
  std::vector<std::string_view> parts;
  for (;;) {
    const size_t comma = body.find(',');
    parts.push_back(body.substr(0, comma));
    if (comma == std::string_view::npos) return parts;
    body.remove_prefix(comma + 1);
  }
}

}  // namespace

uint8_t CRC(std::string_view bytes) {
  uint8_t sum = 0;
  for (const char c : bytes) sum ^= static_cast<uint8_t>(c);
  return sum;
}

int NMEA::ParseText(std::string_view text) {
  IsOK = false;
  const std::string_view s = utils::Trim(text, kTrimmed);
  if (s.size() < 6 || s.front() != '$' || s[s.size() - 3] != '*') return -1;
  NMEAStr.assign(s);
  CRCCode.assign(s.substr(s.size() - 2));
  const std::string_view body = s.substr(1, s.size() - 4);
  const std::vector<std::string_view> parts = SplitComma(body);
  if (parts.size() < kFieldCount) return -1;
  const auto fields = Fields(*this);
  static_assert(std::tuple_size_v<decltype(fields)> == kFieldCount);
  for (size_t i = 0; i < kFieldCount; ++i) fields[i]->assign(parts[i]);
  const int hi = HexDigit(CRCCode[0]), lo = HexDigit(CRCCode[1]);
  IsOK = hi >= 0 && lo >= 0 && CRC(body) == static_cast<uint8_t>(hi * 16 + lo);
  return 0;
}

bool NMEA::ParseConfigured(std::string_view text) {
  if (ParseText(text) == 0) return true;
  std::string_view s = utils::Trim(text, kTrimmed);
  if (!s.empty() && s.front() == '$') s.remove_prefix(1);
  if (s.size() >= 3 && s[s.size() - 3] == '*') s.remove_suffix(3);
  // Only a GGA body is completed: the first field is a talker of two letters and "GGA".
  if (s.size() < 5 || s.substr(2, 3) != "GGA" || (s.size() > 5 && s[5] != ',')) return false;
  const std::string sentence = "$" + std::string(s) + "*00";
  return ParseText(sentence) == 0;
}

std::string NMEA::Encode() const {
  const auto fields = Fields(*this);
  std::string body = *fields[0];
  for (size_t i = 1; i < fields.size(); ++i) body.append(",").append(*fields[i]);
  char sum[3];
  std::snprintf(sum, sizeof sum, "%02X", CRC(body));
  return "$" + body + "*" + sum;
}

void NMEA::UpdateUTCTime(utils::Time now) {
  const utils::CivilTime c = now.In(utils::Zone::UTC()).Civil();
  char hhmmss[7];
  std::snprintf(hhmmss, sizeof hhmmss, "%02d%02d%02d", c.hour, c.minute, c.second);
  UTCStr = hhmmss;
}

}  // namespace gis
