// platform::snmp::ber: the Basic Encoding Rules subset that SNMP messages use: definite lengths,
// one-byte tags, integers, octet strings, null, object identifiers and constructed values.
//
// Writing appends one tag-length-value to a byte string. Reading takes values one at a time from
// a view of received bytes: every length is checked against the bytes that remain, long and
// indefinite length forms and multi-byte tags are refused, so a reader never looks outside its
// view. A reader never descends by itself; callers open constructed values one level at a time,
// so nesting is as deep as the caller's fixed layout and no deeper.
// A failure is an Error of kind kInvalidInput for bytes or text that do not read (a truncated
// value, a wrong tag, a bad object identifier) and kOutOfRange for a number too wide for its type.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/os/error.h"

namespace platform::snmp::ber {

inline constexpr uint8_t kInteger = 0x02;
inline constexpr uint8_t kOctetString = 0x04;
inline constexpr uint8_t kNull = 0x05;
inline constexpr uint8_t kObjectId = 0x06;
inline constexpr uint8_t kSequence = 0x30;

// ---- Writing ----
void AppendTlv(std::string& out, uint8_t tag, std::string_view content);
// Content of a signed integer: the shortest two's complement form.
std::string IntegerContent(int64_t v);
// Content of an unsigned integer (Counter32, Gauge32, Counter64 ...): the shortest form whose
// first bit is clear.
std::string UnsignedContent(uint64_t v);
// Content of a dotted object identifier ("1.3.6.1.2.1.1.1.0"; a leading "." is allowed). At
// least two arcs, the first 0 to 2, the second below 40 unless the first is 2, every arc 32 bits.
os::Error OidContent(std::string_view dotted, std::string& content);

// ---- Reading ----
struct Tlv {
  uint8_t tag = 0;
  std::string_view content;
};

class Reader {
 public:
  explicit Reader(std::string_view bytes) : rest_(bytes) {}
  bool AtEnd() const { return rest_.empty(); }
  // Takes the next value.
  os::Error Next(Tlv& out);
  // Takes the next value and requires its tag.
  os::Error Expect(uint8_t tag, Tlv& out);

 private:
  std::string_view rest_;
};

// Integer contents: 1 to 8 bytes of two's complement for a signed value. An unsigned value of
// width_bits (32 or 64) is read as two's complement too and must be neither negative nor wider.
os::Error ReadInteger(std::string_view content, int64_t& out);
os::Error ReadUnsigned(std::string_view content, int width_bits, uint64_t& out);
// Object identifier contents as dotted text, every arc within 32 bits.
os::Error ReadOid(std::string_view content, std::string& dotted);

}  // namespace platform::snmp::ber
