#include "platform/snmp/ber.h"

#include <charconv>
#include <limits>
#include <utility>

namespace platform::snmp::ber {
namespace {

constexpr uint64_t kMaxArc = std::numeric_limits<uint32_t>::max();

os::Error Invalid(std::string text) { return os::Error::New(os::ErrorKind::kInvalidInput, std::move(text)); }
os::Error OutOfRange(std::string text) { return os::Error::New(os::ErrorKind::kOutOfRange, std::move(text)); }

void AppendLength(std::string& out, size_t n) {
  if (n < 0x80) {
    out.push_back(static_cast<char>(n));
    return;
  }
  std::string bytes;
  for (; n != 0; n >>= 8) bytes.insert(bytes.begin(), static_cast<char>(n & 0xff));
  out.push_back(static_cast<char>(0x80 | bytes.size()));
  out += bytes;
}

void AppendBase128(std::string& out, uint64_t v) {
  std::string bytes(1, static_cast<char>(v & 0x7f));
  for (v >>= 7; v != 0; v >>= 7) bytes.insert(bytes.begin(), static_cast<char>(0x80 | (v & 0x7f)));
  out += bytes;
}

}  // namespace

void AppendTlv(std::string& out, uint8_t tag, std::string_view content) {
  out.push_back(static_cast<char>(tag));
  AppendLength(out, content.size());
  out.append(content);
}

std::string IntegerContent(int64_t v) {
  std::string bytes;
  for (int shift = 56; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>((v >> shift) & 0xff));
  // Drop leading bytes that only repeat the sign of the next one.
  size_t skip = 0;
  while (skip + 1 < bytes.size()) {
    const auto b = static_cast<uint8_t>(bytes[skip]), next = static_cast<uint8_t>(bytes[skip + 1]);
    if (!((b == 0x00 && (next & 0x80) == 0) || (b == 0xff && (next & 0x80) != 0))) break;
    ++skip;
  }
  return bytes.substr(skip);
}

std::string UnsignedContent(uint64_t v) {
  std::string bytes;
  for (int shift = 56; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>((v >> shift) & 0xff));
  size_t skip = 0;
  while (skip + 1 < bytes.size() && bytes[skip] == 0) ++skip;
  bytes.erase(0, skip);
  if ((static_cast<uint8_t>(bytes[0]) & 0x80) != 0) bytes.insert(bytes.begin(), '\0');
  return bytes;
}

os::Error OidContent(std::string_view dotted, std::string& content) {
  const os::Error bad = Invalid("snmp: bad object identifier \"" + std::string(dotted) + "\"");
  std::string_view rest = dotted;
  if (!rest.empty() && rest.front() == '.') rest.remove_prefix(1);
  uint64_t arcs[2] = {};
  size_t n = 0;
  content.clear();
  while (true) {
    const size_t dot = rest.find('.');
    const std::string_view part = rest.substr(0, dot);
    uint64_t arc = 0;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), arc);
    if (part.empty() || ec != std::errc() || end != part.data() + part.size() || arc > kMaxArc) return bad;
    if (n < 2) {
      arcs[n] = arc;
    } else {
      AppendBase128(content, arc);
    }
    if (++n == 2) {
      if (arcs[0] > 2 || (arcs[0] < 2 && arcs[1] >= 40) || arcs[0] * 40 + arcs[1] > kMaxArc) return bad;
      AppendBase128(content, arcs[0] * 40 + arcs[1]);
    }
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  if (n < 2) return bad;
  return {};
}

os::Error Reader::Next(Tlv& out) {
  if (rest_.size() < 2) return Invalid("snmp: truncated value");
  const auto tag = static_cast<uint8_t>(rest_[0]);
  if ((tag & 0x1f) == 0x1f) return Invalid("snmp: multi-byte tags are not supported");
  size_t pos = 1;
  const auto first = static_cast<uint8_t>(rest_[pos++]);
  size_t length = first;
  if (first == 0x80) return Invalid("snmp: indefinite length");
  if (first > 0x80) {
    const size_t count = first & 0x7f;
    // A datagram is far below 4 GiB; longer length fields are refused.
    if (count > 4) return Invalid("snmp: length field too long");
    if (rest_.size() - pos < count) return Invalid("snmp: truncated length");
    length = 0;
    for (size_t i = 0; i < count; ++i) length = (length << 8) | static_cast<uint8_t>(rest_[pos++]);
  }
  if (length > rest_.size() - pos) return Invalid("snmp: length exceeds the remaining bytes");
  out.tag = tag;
  out.content = rest_.substr(pos, length);
  rest_.remove_prefix(pos + length);
  return {};
}

os::Error Reader::Expect(uint8_t tag, Tlv& out) {
  if (os::Error err = Next(out)) return err;
  if (out.tag != tag) {
    static constexpr char kHex[] = "0123456789abcdef";
    return Invalid(std::string("snmp: unexpected tag 0x") + kHex[out.tag >> 4] + kHex[out.tag & 0xf]);
  }
  return {};
}

os::Error ReadInteger(std::string_view content, int64_t& out) {
  if (content.empty()) return Invalid("snmp: bad integer length");
  if (content.size() > 8) return OutOfRange("snmp: bad integer length");
  uint64_t v = (static_cast<uint8_t>(content[0]) & 0x80) != 0 ? ~uint64_t{0} : 0;
  for (const char c : content) v = (v << 8) | static_cast<uint8_t>(c);
  out = static_cast<int64_t>(v);
  return {};
}

os::Error ReadUnsigned(std::string_view content, int width_bits, uint64_t& out) {
  const size_t width_bytes = static_cast<size_t>(width_bits) / 8;
  if (content.empty()) return Invalid("snmp: bad integer length");
  if ((static_cast<uint8_t>(content[0]) & 0x80) != 0) return OutOfRange("snmp: negative unsigned value");
  // One leading 0 byte may pad a value whose first bit is set.
  if (content.size() == width_bytes + 1 && content[0] == 0) content.remove_prefix(1);
  if (content.size() > width_bytes) return OutOfRange("snmp: unsigned value too wide");
  uint64_t v = 0;
  for (const char c : content) v = (v << 8) | static_cast<uint8_t>(c);
  out = v;
  return {};
}

os::Error ReadOid(std::string_view content, std::string& dotted) {
  if (content.empty()) return Invalid("snmp: empty object identifier");
  dotted.clear();
  bool first = true;
  uint64_t arc = 0;
  for (size_t i = 0; i < content.size(); ++i) {
    const auto b = static_cast<uint8_t>(content[i]);
    arc = (arc << 7) | (b & 0x7f);
    if (arc > kMaxArc) return OutOfRange("snmp: object identifier arc too large");
    if ((b & 0x80) != 0) {
      if (i + 1 == content.size()) return Invalid("snmp: truncated object identifier");
      continue;
    }
    if (first) {
      const uint64_t top = arc < 80 ? arc / 40 : 2;
      dotted = std::to_string(top) + "." + std::to_string(arc - top * 40);
      first = false;
    } else {
      dotted += "." + std::to_string(arc);
    }
    arc = 0;
  }
  return {};
}

}  // namespace platform::snmp::ber
