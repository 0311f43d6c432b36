// gis::NMEA: one GGA sentence of NMEA 0183 held as its fifteen text fields, so that a sentence
// is rebuilt exactly as it was given except for the fields that were changed.
//
//   NMEA n;
//   if (n.ParseText("$GPGGA,...*5C\r\n") == 0) { n.UpdateUTCTime(); send(n.Encode() + "\r\n"); }
//
// ParseText accepts any text of the shape "$" body "*" two characters (after trimming blanks,
// CR, LF and tabs) whose body has at least fifteen comma-separated fields; a wrong checksum
// still parses, with IsOK false. Encode writes "$", the fifteen fields joined by ",", "*" and
// the checksum of the body as two upper-case hexadecimal digits, without a line end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/variant/date_time.h"

namespace gis {

// The exclusive-or of all bytes; 0 for none.
uint8_t CRC(std::string_view bytes);

struct NMEA {
  std::string Type;  // address field: talker and sentence id, e.g. GPGGA
  std::string UTCStr;
  std::string B, DirB;  // latitude (degrees and minutes) and its hemisphere
  std::string L, DirL;  // longitude and its hemisphere
  std::string Quality;
  std::string NumberOfSVs;
  std::string HDOP;
  std::string Height, HeightU;
  std::string HeightGeoid, HeightGeoidU;
  std::string DGPSAge;
  std::string SiteNo;
  std::string CRCCode;  // the two checksum characters of the parsed text
  std::string NMEAStr;  // the parsed text after trimming
  bool IsOK = false;    // the parsed checksum matched

  // 0 when the text has the shape of a sentence with at least fifteen fields, else -1.
  int ParseText(std::string_view text);
  // ParseText of a configured text, which an operator may write without "$" or without its
  // "*hh": a text that parses so, or a GGA body (talker and "GGA" in its first field, at least
  // fifteen fields) lacking "$", "*hh" or both, fills the record and gives true; any other
  // text gives false.
  bool ParseConfigured(std::string_view text);
  std::string Encode() const;
  // UTCStr = now in UTC as hhmmss.
  void UpdateUTCTime(utils::Time now = utils::Time::Now());
};

}  // namespace gis
