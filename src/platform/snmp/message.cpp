#include "platform/snmp/message.h"

#include <limits>
#include <utility>

#include "platform/snmp/ber.h"

namespace platform::snmp {
namespace {

bool IsUnsignedType(uint8_t type) {
  return type == kCounter32 || type == kGauge32 || type == kTimeTicks || type == kCounter64;
}

int WidthBits(uint8_t type) { return type == kCounter64 ? 64 : 32; }

os::Error Invalid(std::string text) { return os::Error::New(os::ErrorKind::kInvalidInput, std::move(text)); }

// Checks a received value's content against its type.
os::Error CheckValue(uint8_t type, std::string_view content) {
  if (type == kInteger) {
    int64_t v = 0;
    return ber::ReadInteger(content, v);
  }
  if (IsUnsignedType(type)) {
    uint64_t v = 0;
    return ber::ReadUnsigned(content, WidthBits(type), v);
  }
  if (type == kNull || type == kNoSuchObject || type == kNoSuchInstance || type == kEndOfMibView) {
    return content.empty() ? os::Error() : Invalid("snmp: a null value with content");
  }
  if (type == kIpAddress && content.size() != 4) return Invalid("snmp: bad IpAddress length");
  return {};
}

os::Error ReadInt32(ber::Reader& r, int32_t& out) {
  ber::Tlv tlv;
  int64_t v = 0;
  if (os::Error err = r.Expect(ber::kInteger, tlv)) return err;
  if (os::Error err = ber::ReadInteger(tlv.content, v)) return err;
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
    return os::Error::New(os::ErrorKind::kOutOfRange, "snmp: integer field out of range");
  }
  out = static_cast<int32_t>(v);
  return {};
}

os::Error DecodeVarBind(std::string_view bytes, VarBind& out) {
  ber::Reader r(bytes);
  ber::Tlv oid, value;
  if (os::Error err = r.Expect(ber::kObjectId, oid)) return err;
  if (os::Error err = ber::ReadOid(oid.content, out.oid)) return err;
  if (os::Error err = r.Next(value)) return err;
  if (!r.AtEnd()) return Invalid("snmp: extra bytes in a variable binding");
  if (os::Error err = CheckValue(value.tag, value.content)) return err;
  out.type = value.tag;
  out.content = std::string(value.content);
  return {};
}

os::Error DecodePdu(uint8_t type, std::string_view bytes, Pdu& out) {
  ber::Reader r(bytes);
  out.type = type;
  if (os::Error err = ReadInt32(r, out.request_id)) return err;
  if (os::Error err = ReadInt32(r, out.error_status)) return err;
  if (os::Error err = ReadInt32(r, out.error_index)) return err;
  ber::Tlv list;
  if (os::Error err = r.Expect(ber::kSequence, list)) return err;
  if (!r.AtEnd()) return Invalid("snmp: extra bytes in the PDU");
  ber::Reader items(list.content);
  out.vars.clear();
  while (!items.AtEnd()) {
    ber::Tlv item;
    if (os::Error err = items.Expect(ber::kSequence, item)) return err;
    VarBind var;
    if (os::Error err = DecodeVarBind(item.content, var)) return err;
    out.vars.push_back(std::move(var));
  }
  return {};
}

}  // namespace

VarBind VarBind::OfNull(std::string oid) { return OfRaw(std::move(oid), kNull, {}); }
VarBind VarBind::OfText(std::string oid, std::string_view bytes) { return OfRaw(std::move(oid), kOctetString, bytes); }
VarBind VarBind::OfInt(std::string oid, int64_t v) { return OfRaw(std::move(oid), kInteger, ber::IntegerContent(v)); }
VarBind VarBind::OfUnsigned(std::string oid, uint8_t type, uint64_t v) {
  return OfRaw(std::move(oid), type, ber::UnsignedContent(v));
}
VarBind VarBind::OfRaw(std::string oid, uint8_t type, std::string_view content) {
  VarBind var;
  var.oid = std::move(oid);
  var.type = type;
  var.content = std::string(content);
  return var;
}

std::optional<std::string> VarBind::Number() const {
  if (type == kInteger) {
    int64_t v = 0;
    if (!ber::ReadInteger(content, v)) return std::to_string(v);
  } else if (IsUnsignedType(type)) {
    uint64_t v = 0;
    if (!ber::ReadUnsigned(content, WidthBits(type), v)) return std::to_string(v);
  }
  return std::nullopt;
}

std::optional<std::string> VarBind::Text() const {
  if (type != kOctetString) return std::nullopt;
  return content;
}

os::Error Encode(const Message& msg, std::string& out) {
  std::string list;
  for (const VarBind& var : msg.pdu.vars) {
    std::string oid, item;
    if (os::Error err = ber::OidContent(var.oid, oid)) return err;
    ber::AppendTlv(item, ber::kObjectId, oid);
    ber::AppendTlv(item, var.type, var.content);
    ber::AppendTlv(list, ber::kSequence, item);
  }
  std::string pdu;
  ber::AppendTlv(pdu, ber::kInteger, ber::IntegerContent(msg.pdu.request_id));
  ber::AppendTlv(pdu, ber::kInteger, ber::IntegerContent(msg.pdu.error_status));
  ber::AppendTlv(pdu, ber::kInteger, ber::IntegerContent(msg.pdu.error_index));
  ber::AppendTlv(pdu, ber::kSequence, list);
  std::string body;
  ber::AppendTlv(body, ber::kInteger, ber::IntegerContent(msg.version));
  ber::AppendTlv(body, ber::kOctetString, msg.community);
  ber::AppendTlv(body, msg.pdu.type, pdu);
  out.clear();
  ber::AppendTlv(out, ber::kSequence, body);
  return {};
}

os::Error Decode(std::string_view bytes, Message& out) {
  ber::Reader top(bytes);
  ber::Tlv message, version, community, pdu;
  if (os::Error err = top.Expect(ber::kSequence, message)) return err;
  if (!top.AtEnd()) return Invalid("snmp: extra bytes after the message");
  ber::Reader r(message.content);
  if (os::Error err = r.Expect(ber::kInteger, version)) return err;
  if (os::Error err = ber::ReadInteger(version.content, out.version)) return err;
  if (os::Error err = r.Expect(ber::kOctetString, community)) return err;
  out.community = std::string(community.content);
  if (os::Error err = r.Next(pdu)) return err;
  if ((pdu.tag & 0xe0) != 0xa0) return Invalid("snmp: not a PDU");
  if (!r.AtEnd()) return Invalid("snmp: extra bytes in the message");
  return DecodePdu(pdu.tag, pdu.content, out.pdu);
}

}  // namespace platform::snmp
