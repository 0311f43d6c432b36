#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/os/error.h"
#include "platform/snmp/ber.h"
#include "platform/snmp/message.h"

namespace {

using platform::os::Error;
using platform::os::ErrorKind;
using platform::snmp::Message;
using platform::snmp::VarBind;
namespace ber = platform::snmp::ber;
namespace snmp = platform::snmp;

std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    out += kDigits[static_cast<uint8_t>(c) >> 4];
    out += kDigits[static_cast<uint8_t>(c) & 0xf];
  }
  return out;
}

std::string Bytes(std::initializer_list<int> bytes) {
  std::string out;
  for (const int b : bytes) out.push_back(static_cast<char>(b));
  return out;
}

Message Response(std::vector<VarBind> vars) {
  Message m;
  m.community = "kestov";
  m.pdu.type = snmp::kGetResponse;
  m.pdu.request_id = 0x12345678;
  m.pdu.vars = std::move(vars);
  return m;
}

TEST(SnmpBer, IntegersTakeTheShortestForm) {
  const struct {
    int64_t v;
    const char* hex;
  } signed_cases[] = {{0, "00"},       {127, "7f"},    {128, "0080"}, {-1, "ff"}, {-128, "80"},
                      {-129, "ff7f"}, {256, "0100"}, {std::numeric_limits<int64_t>::min(), "8000000000000000"}};
  for (const auto& c : signed_cases) {
    EXPECT_EQ(Hex(ber::IntegerContent(c.v)), c.hex) << c.v;
    int64_t back = 0;
    const Error err = ber::ReadInteger(ber::IntegerContent(c.v), back);
    EXPECT_FALSE(err) << err.Text();
    EXPECT_EQ(back, c.v);
  }
  const struct {
    uint64_t v;
    const char* hex;
  } unsigned_cases[] = {{0, "00"}, {127, "7f"}, {128, "0080"}, {0xffffffff, "00ffffffff"},
                        {std::numeric_limits<uint64_t>::max(), "00ffffffffffffffff"}};
  for (const auto& c : unsigned_cases) EXPECT_EQ(Hex(ber::UnsignedContent(c.v)), c.hex) << c.v;
}

TEST(SnmpBer, ObjectIdentifiers) {
  const struct {
    const char* dotted;
    const char* hex;
  } good[] = {{"1.3.6.1.4.1.46017.12.10.15.1.2.3.0", "2b0601040182e7410c0a0f01020300"},
              {".1.3.6.1.2.1.1.1.0", "2b06010201010100"},
              {"2.999.4294967295", "88378fffffff7f"},
              {"0.0", "00"}};
  for (const auto& c : good) {
    std::string content, dotted;
    const Error encoded = ber::OidContent(c.dotted, content);
    ASSERT_FALSE(encoded) << c.dotted << ": " << encoded.Text();
    EXPECT_EQ(Hex(content), c.hex) << c.dotted;
    const Error read = ber::ReadOid(content, dotted);
    EXPECT_FALSE(read) << read.Text();
    EXPECT_EQ(dotted, std::string(c.dotted).substr(c.dotted[0] == '.' ? 1 : 0));
  }
  for (const char* bad : {"", "1", "3.1", "1.40", "1..2", "1.2.", "1.2.x", "1.2.4294967296", "1.2.-3"}) {
    std::string content;
    EXPECT_EQ(ber::OidContent(bad, content).Kind(), ErrorKind::kInvalidInput) << bad;
  }
  const struct {
    const char* what;
    std::string content;
    ErrorKind kind;
  } bad_contents[] = {
      {"ends inside an arc", Bytes({0x2b, 0x86}), ErrorKind::kInvalidInput},
      {"arc beyond 32 bits", Bytes({0x2b, 0x90, 0x80, 0x80, 0x80, 0x00}), ErrorKind::kOutOfRange},
      {"empty", "", ErrorKind::kInvalidInput},
  };
  for (const auto& c : bad_contents) {
    std::string dotted;
    EXPECT_EQ(ber::ReadOid(c.content, dotted).Kind(), c.kind) << c.what;
  }
}

// Every kind of value an agent sends survives encoding and decoding, and reads as the poller
// needs it: OCTET STRINGs as bytes, the numeric types in decimal, everything else as neither.
TEST(SnmpMessage, ValuesRoundTripAndReadAsTextOrNumber) {
  const struct {
    VarBind var;
    std::optional<std::string> text, number;
  } cases[] = {
      {VarBind::OfText("1.3.6.1.4.1.46017.12.10.15.1.2.6.0", "天线 choke-ring"), "天线 choke-ring", std::nullopt},
      {VarBind::OfText("1.3.6.1.2.1.1.5.0", ""), "", std::nullopt},
      {VarBind::OfInt("1.3.6.1.2.1.1.7.0", -5), std::nullopt, "-5"},
      {VarBind::OfInt("1.3.6.1.2.1.1.7.0", std::numeric_limits<int64_t>::min()), std::nullopt,
       "-9223372036854775808"},
      {VarBind::OfUnsigned("1.3.6.1.2.1.2.2.1.10.1", snmp::kCounter32, 4294967295u), std::nullopt, "4294967295"},
      {VarBind::OfUnsigned("1.3.6.1.2.1.2.2.1.5.1", snmp::kGauge32, 51200), std::nullopt, "51200"},
      {VarBind::OfUnsigned("1.3.6.1.2.1.1.3.0", snmp::kTimeTicks, 360000), std::nullopt, "360000"},
      {VarBind::OfUnsigned("1.3.6.1.2.1.31.1.1.1.6.1", snmp::kCounter64, std::numeric_limits<uint64_t>::max()),
       std::nullopt, "18446744073709551615"},
      {VarBind::OfNull("1.3.6.1.2.1.1.1.0"), std::nullopt, std::nullopt},
      {VarBind::OfRaw("1.3.6.1.2.1.1.1.0", snmp::kNoSuchObject, ""), std::nullopt, std::nullopt},
      {VarBind::OfRaw("1.3.6.1.2.1.1.1.0", snmp::kNoSuchInstance, ""), std::nullopt, std::nullopt},
      {VarBind::OfRaw("1.3.6.1.2.1.1.1.0", snmp::kEndOfMibView, ""), std::nullopt, std::nullopt},
      {VarBind::OfRaw("1.3.6.1.2.1.4.20.1.1.0", snmp::kIpAddress, Bytes({127, 0, 0, 1})), std::nullopt, std::nullopt},
      {VarBind::OfRaw("1.3.6.1.2.1.1.2.0", snmp::kObjectId, Bytes({0x2b, 0x06})), std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const Message sent = Response({c.var});
    std::string bytes;
    const Error encoded = snmp::Encode(sent, bytes);
    ASSERT_FALSE(encoded) << encoded.Text();
    Message got;
    const Error decoded = snmp::Decode(bytes, got);
    ASSERT_FALSE(decoded) << Hex(bytes) << ": " << decoded.Text();
    EXPECT_EQ(got, sent) << Hex(bytes);
    ASSERT_EQ(got.pdu.vars.size(), 1u);
    EXPECT_EQ(got.pdu.vars[0].Text(), c.text) << Hex(bytes);
    EXPECT_EQ(got.pdu.vars[0].Number(), c.number) << Hex(bytes);
  }
}

// The GetRequest as an agent expects it, byte for byte.
TEST(SnmpMessage, GetRequestBytes) {
  Message m;
  m.community = "public";
  m.pdu.type = snmp::kGetRequest;
  m.pdu.request_id = 1;
  m.pdu.vars = {VarBind::OfNull("1.3.6.1.2.1.1.1.0")};
  std::string bytes;
  const Error err = snmp::Encode(m, bytes);
  ASSERT_FALSE(err) << err.Text();
  EXPECT_EQ(Hex(bytes), "302602010104067075626c6963a019020101020100020100300e300c06082b060102010101000500");
  m.pdu.vars = {VarBind::OfNull("1.x")};
  EXPECT_EQ(snmp::Encode(m, bytes).Kind(), ErrorKind::kInvalidInput);
}

TEST(SnmpMessage, LongValuesUseTheLongLengthForm) {
  const Message sent = Response({VarBind::OfText("1.3.6.1.2.1.1.1.0", std::string(300, 'x'))});
  std::string bytes;
  const Error encoded = snmp::Encode(sent, bytes);
  ASSERT_FALSE(encoded) << encoded.Text();
  EXPECT_EQ(Hex(bytes.substr(0, 4)), "3082015d");
  Message got;
  const Error decoded = snmp::Decode(bytes, got);
  ASSERT_FALSE(decoded) << decoded.Text();
  EXPECT_EQ(got, sent);
}

// Every cut of a valid answer, and every malformed one below, is an error, not a read beyond
// the datagram.
TEST(SnmpMessage, DecoderRefusesMalformedAnswers) {
  std::string valid;
  const Error encoded = snmp::Encode(Response({VarBind::OfInt("1.3.6.1.2.1.1.7.0", -5)}), valid);
  ASSERT_FALSE(encoded) << encoded.Text();
  Message m;
  for (size_t n = 0; n < valid.size(); ++n) {
    EXPECT_EQ(snmp::Decode(valid.substr(0, n), m).Kind(), ErrorKind::kInvalidInput) << n;
  }
  EXPECT_EQ(snmp::Decode(valid + "x", m).Kind(), ErrorKind::kInvalidInput);

  // 30 <len> 02 01 01 04 00 a2 <len> <id> <status> <index> 30 <len> 30 <len> 06 01 2b <value>
  const auto answer = [](const std::string& value) {
    std::string vb = Bytes({0x06, 0x01, 0x2b}) + value;
    std::string item = Bytes({0x30, static_cast<int>(vb.size())}) + vb;
    std::string list = Bytes({0x30, static_cast<int>(item.size())}) + item;
    std::string pdu = Bytes({0x02, 0x01, 0x07, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00}) + list;
    std::string body = Bytes({0x02, 0x01, 0x01, 0x04, 0x00, 0xa2, static_cast<int>(pdu.size())}) + pdu;
    return Bytes({0x30, static_cast<int>(body.size())}) + body;
  };
  const Error decoded = snmp::Decode(answer(Bytes({0x02, 0x01, 0xfb})), m);
  ASSERT_FALSE(decoded) << decoded.Text();
  EXPECT_EQ(m.pdu.vars.at(0).Number(), "-5");
  const struct {
    const char* what;
    std::string value;
    ErrorKind kind;
  } bad[] = {
      {"length beyond the datagram", Bytes({0x04, 0x05, 'a'}), ErrorKind::kInvalidInput},
      {"indefinite length", Bytes({0x04, 0x80, 0x00, 0x00}), ErrorKind::kInvalidInput},
      {"length field of 5 bytes", Bytes({0x04, 0x85, 0, 0, 0, 0, 1, 'a'}), ErrorKind::kInvalidInput},
      {"multi-byte tag", Bytes({0x1f, 0x01, 0x00}), ErrorKind::kInvalidInput},
      {"empty integer", Bytes({0x02, 0x00}), ErrorKind::kInvalidInput},
      {"integer of 9 bytes", Bytes({0x02, 0x09, 1, 0, 0, 0, 0, 0, 0, 0, 0}), ErrorKind::kOutOfRange},
      {"negative counter", Bytes({0x41, 0x01, 0x80}), ErrorKind::kOutOfRange},
      {"Counter32 beyond 32 bits", Bytes({0x41, 0x05, 0x01, 0, 0, 0, 0}), ErrorKind::kOutOfRange},
      {"Counter64 beyond 64 bits", Bytes({0x46, 0x09, 0x01, 0, 0, 0, 0, 0, 0, 0, 0}), ErrorKind::kOutOfRange},
      {"null with content", Bytes({0x05, 0x01, 0x00}), ErrorKind::kInvalidInput},
      {"noSuchInstance with content", Bytes({0x81, 0x01, 0x00}), ErrorKind::kInvalidInput},
      {"IpAddress of 3 bytes", Bytes({0x40, 0x03, 127, 0, 1}), ErrorKind::kInvalidInput},
      {"two values", Bytes({0x05, 0x00, 0x05, 0x00}), ErrorKind::kInvalidInput},
  };
  for (const auto& c : bad) EXPECT_EQ(snmp::Decode(answer(c.value), m).Kind(), c.kind) << c.what;
  // No message sequence.
  EXPECT_EQ(snmp::Decode(Bytes({0x04, 0x00}), m).Kind(), ErrorKind::kInvalidInput);
  // A request id beyond 32 bits.
  const std::string wide_id = Bytes({0x30, 0x16, 0x02, 0x01, 0x01, 0x04, 0x00, 0xa2, 0x0f, 0x02, 0x05, 0x01, 0x00, 0x00,
                                     0x00, 0x00, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x30, 0x00});
  EXPECT_EQ(snmp::Decode(wide_id, m).Kind(), ErrorKind::kOutOfRange);
}

}  // namespace
