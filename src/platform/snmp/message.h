// platform::snmp: SNMP version 2c messages (RFC 3416): the message record and its BER form.
//
// A message is the version, the community and one PDU: its type, request id, error status,
// error index and variable bindings. Each binding keeps its value as the received type and
// content bytes; Number and Text read them. Decode follows the fixed layout of a message, so it
// never nests deeper than four levels, and checks every length against the bytes that remain.
// A failure is an Error of kind kInvalidInput for bytes or text that do not read and kOutOfRange
// for a number too wide for its field or type.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/error.h"

namespace platform::snmp {

inline constexpr int64_t kVersion2c = 1;

// PDU types.
inline constexpr uint8_t kGetRequest = 0xa0;
inline constexpr uint8_t kGetResponse = 0xa2;

// Value types of a variable binding.
inline constexpr uint8_t kInteger = 0x02;
inline constexpr uint8_t kOctetString = 0x04;
inline constexpr uint8_t kNull = 0x05;
inline constexpr uint8_t kObjectId = 0x06;
inline constexpr uint8_t kIpAddress = 0x40;
inline constexpr uint8_t kCounter32 = 0x41;
inline constexpr uint8_t kGauge32 = 0x42;
inline constexpr uint8_t kTimeTicks = 0x43;
inline constexpr uint8_t kOpaque = 0x44;
inline constexpr uint8_t kCounter64 = 0x46;
inline constexpr uint8_t kNoSuchObject = 0x80;
inline constexpr uint8_t kNoSuchInstance = 0x81;
inline constexpr uint8_t kEndOfMibView = 0x82;

struct VarBind {
  std::string oid;  // dotted, without a leading "."
  uint8_t type = kNull;
  std::string content;  // the value's content bytes as received

  static VarBind OfNull(std::string oid);
  static VarBind OfText(std::string oid, std::string_view bytes);
  static VarBind OfInt(std::string oid, int64_t v);
  // Counter32, Gauge32, TimeTicks or Counter64.
  static VarBind OfUnsigned(std::string oid, uint8_t type, uint64_t v);
  // A value of any type with the given content (test peers use it to send odd values).
  static VarBind OfRaw(std::string oid, uint8_t type, std::string_view content);

  // The value in decimal for INTEGER, Counter32, Gauge32, TimeTicks and Counter64; none for
  // every other type.
  std::optional<std::string> Number() const;
  // The bytes of an OCTET STRING; none for every other type.
  std::optional<std::string> Text() const;

  bool operator==(const VarBind&) const = default;
};

struct Pdu {
  uint8_t type = kGetRequest;
  int32_t request_id = 0;
  int32_t error_status = 0;
  int32_t error_index = 0;
  std::vector<VarBind> vars;

  bool operator==(const Pdu&) const = default;
};

struct Message {
  int64_t version = kVersion2c;
  std::string community;
  Pdu pdu;

  bool operator==(const Message&) const = default;
};

// The BER form of the message; fails on an object identifier that cannot be encoded.
os::Error Encode(const Message& msg, std::string& out);
// Reads one whole message; bytes after it are an error. Numeric values are checked for their
// width, so Number never fails on a decoded binding.
os::Error Decode(std::string_view bytes, Message& out);

}  // namespace platform::snmp
