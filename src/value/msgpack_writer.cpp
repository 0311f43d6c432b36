// Writing the value tree as MessagePack.
#include <bit>
#include <limits>

#include "value/msgpack_codec.h"
#include "value/ole_date.h"

namespace qjsvalue {
namespace {

void PutBe(uint64_t v, size_t n, utils::Bytes& dst) {
  for (size_t i = n; i-- > 0;) dst.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A header of the smallest form: fix (when fix_max > 0 and n fits), then 1, 2 or 4 length bytes.
// Families without a 1-byte form (map, array) pass 0 as code8.
void Header(size_t n, uint8_t fix_base, size_t fix_max, uint8_t code8, uint8_t code16, uint8_t code32, utils::Bytes& dst) {
  if (fix_max > 0 && n <= fix_max) {
    dst.push_back(static_cast<uint8_t>(fix_base | n));
  } else if (code8 != 0 && n <= 0xFF) {
    dst.push_back(code8);
    PutBe(n, 1, dst);
  } else if (n <= 0xFFFF) {
    dst.push_back(code16);
    PutBe(n, 2, dst);
  } else {
    dst.push_back(code32);
    PutBe(n, 4, dst);
  }
}

void WriteStr(std::string_view s, utils::Bytes& dst) {
  Header(s.size(), 0xA0, 31, 0xD9, 0xDA, 0xDB, dst);
  dst.insert(dst.end(), s.begin(), s.end());
}

void WriteDouble(double d, utils::Bytes& dst) {
  dst.push_back(0xCB);
  PutBe(std::bit_cast<uint64_t>(d), 8, dst);
}

void WriteTime(QjValue& node, utils::Bytes& dst) {
  const utils::Time t = node.GoTime();
  const int64_t s = t.Unix();
  const auto ns = static_cast<uint64_t>(t.Nanosecond());
  if (s < 0 || s >= (int64_t{1} << 34)) {
    dst.insert(dst.end(), {0xC7, 0x0C, 0xFF});
    PutBe(ns, 4, dst);
    PutBe(static_cast<uint64_t>(s), 8, dst);
  } else if (ns != 0 || s > 0xFFFFFFFF) {
    dst.insert(dst.end(), {0xD7, 0xFF});
    PutBe((ns << 34) | static_cast<uint64_t>(s), 8, dst);
  } else {
    dst.insert(dst.end(), {0xD6, 0xFF});
    PutBe(static_cast<uint64_t>(s), 4, dst);
  }
}

void WriteNode(QjValue* node, utils::Bytes& dst, int depth) {
  if (node == nullptr) {
    dst.push_back(0xC0);
    return;
  }
  const ValueType kind = node->Type();
  if ((kind == KindObject || kind == KindArray) && depth >= kMaxMsgPackDepth) {
    dst.push_back(0xC0);  // too deep to write (or a cycle): nil keeps the parent's count right
    return;
  }
  switch (kind) {
    case KindObject: {
      const size_t n = node->Count();
      Header(n, 0x80, 15, 0, 0xDE, 0xDF, dst);
      std::string key;
      for (size_t i = 0; i < n; ++i) {
        WriteStr(node->fobject().PlainKey(i, key), dst);
        WriteNode(node->Members()[i].V, dst, depth + 1);
      }
      return;
    }
    case KindArray: {
      const size_t n = node->Count();
      Header(n, 0x90, 15, 0, 0xDC, 0xDD, dst);
      for (size_t i = 0; i < n; ++i) WriteNode(node->Elements()[i], dst, depth + 1);
      return;
    }
    case KindString:
    case KindRawString: {
      std::string text;
      WriteStr(node->PlainText(text), dst);
      return;
    }
    case KindInt: writeInt(node->Int64V(), dst); return;
    case KindFloat:
      dst.push_back(0xCA);
      PutBe(std::bit_cast<uint32_t>(node->FloatV()), 4, dst);
      return;
    case KindDouble: WriteDouble(node->DoubleV(), dst); return;
    case KindDateTime: WriteTime(*node, dst); return;
    case KindBinary: {
      const auto b = node->Binary();
      Header(b.size(), 0, 0, 0xC4, 0xC5, 0xC6, dst);
      dst.insert(dst.end(), b.begin(), b.end());
      return;
    }
    case KindExt: {
      const auto data = node->Binary();
      const size_t n = data.size();
      if (node->BinExtType() == 0xFF && (n == 4 || n == 8 || n == 12)) {
        // Type -1 in fixext 4, fixext 8 or ext 8 reads as a timestamp: ext 16 keeps it an extension.
        dst.push_back(0xC8);
        PutBe(n, 2, dst);
      } else {
        writeExtCode(n, dst);
      }
      // An extension without even its type byte is written as type 0 without data.
      dst.push_back(node->BinExtType());
      dst.insert(dst.end(), data.begin(), data.end());
      return;
    }
    case KindTrue: dst.push_back(0xC3); return;
    case KindFalse: dst.push_back(0xC2); return;
    case KindNaN: WriteDouble(std::numeric_limits<double>::quiet_NaN(), dst); return;
    case KindInf: WriteDouble(std::numeric_limits<double>::infinity(), dst); return;
    default: dst.push_back(0xC0); return;  // null
  }
}

}  // namespace

void writeInt(int64_t v, utils::Bytes& dst) {
  const auto bits = static_cast<uint64_t>(v);
  auto put = [&](uint8_t code, size_t n) {
    dst.push_back(code);
    PutBe(bits, n, dst);
  };
  if (v >= 0) {
    if (bits <= 0x7F) dst.push_back(static_cast<uint8_t>(bits));
    else if (bits <= 0xFF) put(0xCC, 1);
    else if (bits <= 0xFFFF) put(0xCD, 2);
    else if (bits <= 0xFFFFFFFF) put(0xCE, 4);
    else put(0xCF, 8);
  } else if (v >= -32) {
    dst.push_back(static_cast<uint8_t>(bits));
  } else if (v >= -128) {
    put(0xD0, 1);
  } else if (v >= -32768) {
    put(0xD1, 2);
  } else if (v >= std::numeric_limits<int32_t>::min()) {
    put(0xD2, 4);
  } else {
    put(0xD3, 8);
  }
}

void writeExtCode(size_t n, utils::Bytes& dst) {
  switch (n) {
    case 1: dst.push_back(0xD4); return;
    case 2: dst.push_back(0xD5); return;
    case 4: dst.push_back(0xD6); return;
    case 8: dst.push_back(0xD7); return;
    case 16: dst.push_back(0xD8); return;
    default: Header(n, 0, 0, 0xC7, 0xC8, 0xC9, dst); return;
  }
}

void Value2MsgPack(QjValue* node, utils::Bytes& dst) {
  if (dst.capacity() == 0) dst.reserve(256);
  WriteNode(node, dst, 0);
}

void QjValue::ToMsgPack(utils::Bytes& dst) { Value2MsgPack(this, dst); }

}  // namespace qjsvalue
