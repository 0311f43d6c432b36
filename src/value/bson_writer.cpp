// Writing the value tree as BSON.
#include <bit>
#include <limits>
#include <string>

#include "value/bson_codec.h"

namespace qjsvalue {
namespace {

void PutLe(uint64_t v, size_t n, utils::Bytes& dst) {
  for (size_t i = 0; i < n; ++i) dst.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PatchLe32(utils::Bytes& dst, size_t at, size_t value) {
  for (size_t i = 0; i < 4; ++i) dst[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

bool IsContainer(const QjValue* n) { return n != nullptr && (n->Type() == KindObject || n->Type() == KindArray); }

uint8_t ElementType(QjValue* n) {
  if (n == nullptr) return 10;
  switch (n->Type()) {
    case KindObject: return 3;
    case KindArray: return 4;
    case KindString:
    case KindRawString: return 2;
    case KindInt: {
      if (n->ExtType() == ExtBsonTimestamp) return 17;
      const int64_t v = n->Int64V();
      return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max() ? 16 : 18;
    }
    case KindFloat:
    case KindDouble:
    case KindNaN:
    case KindInf: return 1;
    case KindDateTime: return 9;
    case KindBinary: return n->ExtType() == ExtObjectId ? 7 : n->ExtType() == ExtDecimal128 ? 19 : 5;
    case KindExt: return 5;
    case KindTrue:
    case KindFalse: return 8;
    default: return 10;
  }
}

void WriteDocument(QjValue* node, utils::Bytes& dst, int depth);

// Type byte, key up to its first zero byte, value; containers too deep become null elements.
void WriteElement(std::string_view key, QjValue* v, utils::Bytes& dst, int depth) {
  // depth counts the documents around this element; the reader takes 512 in all.
  const bool too_deep = IsContainer(v) && depth + 1 >= kMaxBsonDepth;
  dst.push_back(too_deep ? 10 : ElementType(v));
  key = key.substr(0, key.find('\0'));
  dst.insert(dst.end(), key.begin(), key.end());
  dst.push_back(0);
  if (too_deep || v == nullptr) return;
  if (IsContainer(v)) WriteDocument(v, dst, depth + 1);
  else writeSimpleBsonValue(v, dst);
}

void WriteDocument(QjValue* node, utils::Bytes& dst, int depth) {
  const size_t start = dst.size();
  dst.insert(dst.end(), 4, 0);
  if (node->Type() == KindObject) {
    std::string key;
    for (size_t i = 0; i < node->Count(); ++i) WriteElement(node->fobject().PlainKey(i, key), node->Members()[i].V, dst, depth);
  } else {
    for (size_t i = 0; i < node->Count(); ++i) WriteElement(std::to_string(i), node->Elements()[i], dst, depth);
  }
  dst.push_back(0);
  PatchLe32(dst, start, dst.size() - start);
}

void WriteBytes(std::span<const uint8_t> b, utils::Bytes& dst) { dst.insert(dst.end(), b.begin(), b.end()); }

// Binary element value: the data length, the subtype, the data.
void WriteBinary(uint8_t subtype, std::span<const uint8_t> data, utils::Bytes& dst) {
  PutLe(data.size(), 4, dst);
  dst.push_back(subtype);
  WriteBytes(data, dst);
}

// The first n bytes, zero-padded when the node holds fewer: the element has a fixed size.
void WriteFixed(std::span<const uint8_t> b, size_t n, utils::Bytes& dst) {
  WriteBytes(b.first(std::min(n, b.size())), dst);
  if (b.size() < n) dst.insert(dst.end(), n - b.size(), 0);
}

}  // namespace

void putLittI64(uint64_t v, utils::Bytes& dst) { PutLe(v, 8, dst); }

void writeBsonElementType(QjValue* node, utils::Bytes& dst) { dst.push_back(ElementType(node)); }

void writeObjBsonValue(QjValue* node, utils::Bytes& dst) { WriteDocument(node, dst, 0); }

void writeArrayBsonValue(QjValue* node, utils::Bytes& dst) { WriteDocument(node, dst, 0); }

void writeSimpleBsonValue(QjValue* n, utils::Bytes& dst) {
  if (n == nullptr) return;
  switch (n->Type()) {
    case KindObject:
    case KindArray: WriteDocument(n, dst, 0); return;
    case KindString:
    case KindRawString: {
      std::string text;
      const std::string_view s = n->PlainText(text);
      PutLe(s.size() + 1, 4, dst);
      dst.insert(dst.end(), s.begin(), s.end());
      dst.push_back(0);
      return;
    }
    case KindInt: PutLe(n->simpleV(), ElementType(n) == 16 ? 4 : 8, dst); return;
    case KindFloat: PutLe(std::bit_cast<uint64_t>(static_cast<double>(n->FloatV())), 8, dst); return;
    case KindDouble: PutLe(n->simpleV(), 8, dst); return;
    case KindNaN: PutLe(std::bit_cast<uint64_t>(std::numeric_limits<double>::quiet_NaN()), 8, dst); return;
    case KindInf: PutLe(std::bit_cast<uint64_t>(std::numeric_limits<double>::infinity()), 8, dst); return;
    case KindDateTime: {
      const utils::Time t = n->GoTime();
      // Milliseconds truncated toward zero.
      int64_t ms = t.Unix() * 1000 + t.Nanosecond() / 1000000;
      if (t.Unix() < 0 && t.Nanosecond() % 1000000 != 0) ++ms;
      putLittI64(static_cast<uint64_t>(ms), dst);
      return;
    }
    case KindBinary:
      if (n->ExtType() == ExtObjectId) WriteFixed(n->Binary(), 12, dst);
      else if (n->ExtType() == ExtDecimal128) WriteFixed(n->Binary(), 16, dst);
      else WriteBinary(0, n->Binary(), dst);
      return;
    case KindExt: {
      const std::span<const uint8_t> data = n->Binary();
      if (n->ExtType() == ExtBsonBinary) {  // read from BSON: the subtype, then the data
        WriteBinary(n->BinExtType(), data, dst);
      } else {  // subtype 0 whose data is the extension type byte and the extension data
        PutLe(data.size() + 1, 4, dst);
        dst.push_back(0);
        dst.push_back(n->BinExtType());
        WriteBytes(data, dst);
      }
      return;
    }
    case KindTrue: dst.push_back(1); return;
    case KindFalse: dst.push_back(0); return;
    default: return;  // null: no value bytes
  }
}

void QjValue::ToBson(utils::Bytes& dst) {
  if (kind_ == KindObject) writeObjBsonValue(this, dst);
  else if (kind_ == KindArray) writeArrayBsonValue(this, dst);
  else writeSimpleBsonValue(this, dst);
}

}  // namespace qjsvalue
