// Reading MessagePack into the value tree, without recursion: open maps and arrays wait on an
// explicit stack and are attached to their parent once complete.
#include <algorithm>
#include <bit>
#include <vector>

#include "foundation/variant/sprintf.h"
#include "value/codec_errors.h"
#include "value/member_index.h"
#include "value/msgpack_codec.h"
#include "value/ole_date.h"
#include "value/plain_keys.h"

namespace qjsvalue {
namespace {

// Unix seconds kept within about 34 000 years of 1970: far beyond any date, and small enough
// that no time conversion overflows on hostile timestamps.
constexpr int64_t kMaxTimestampSec = int64_t{1} << 40;

class MsgPackReader {
 public:
  MsgPackReader(ValueCache* cache, std::span<const uint8_t> in) : cache_(cache), p_(in.data()), end_(in.data() + in.size()) {}

  // One value into target (null: a new node); null after an error.
  QjValue* Read(QjValue* target);
  const uint8_t* pos() const { return p_; }
  const utils::Error& err() const { return err_; }

 private:
  struct Frame {
    QjValue* node;
    uint64_t left;  // entries still to read
    bool map;
    bool first;            // no key read yet
    std::string_view key;  // maps: the key of the pair being read
    MemberIndex keys;      // maps: where a repeated key's member is
  };

  QjValue* Fail(const utils::Error& e) {
    err_ = e;
    return nullptr;
  }
  QjValue* Truncated(const char* what, uint64_t declared) {
    err_ = utils::Error::New(
        utils::Sprintf("msgpack: %s data truncated,totalen=%d,realLen=%d", what, declared, static_cast<int64_t>(Left())));
    return nullptr;
  }
  size_t Left() const { return static_cast<size_t>(end_ - p_); }
  // A big-endian unsigned number of n bytes, or false when fewer are left.
  bool Be(size_t n, uint64_t& v) {
    if (Left() < n) return false;
    v = 0;
    for (size_t i = 0; i < n; ++i) v = (v << 8) | p_[i];
    p_ += n;
    return true;
  }
  QjValue* Node(ValueType kind, QjValue* into) {
    QjValue* n = into;
    if (n == nullptr) n = cache_->getValue(kind);
    else n->Reset(kind);
    MarkPlainKeys(n);
    return n;
  }
  QjValue* Literal(ValueType kind, QjValue* into) {
    if (into == nullptr) return SharedNodeOf(kind);
    into->Reset(kind);
    return into;
  }
  bool StrLen(uint8_t code, uint64_t& len);
  bool Key(Frame& f);
  QjValue* Scalar(uint8_t code, QjValue* into);
  QjValue* Bytes(uint8_t code, QjValue* into);
  QjValue* Ext(uint8_t code, QjValue* into);
  QjValue* Number(uint8_t code, QjValue* into);

  ValueCache* cache_;
  const uint8_t* p_;
  const uint8_t* end_;
  utils::Error err_;
  std::vector<Frame> stack_;
};

bool MsgPackReader::StrLen(uint8_t code, uint64_t& len) {
  if (MsgPackCode{code}.IsFixedStr()) {
    len = code & 0x1F;
    return true;
  }
  return Be(size_t{1} << (code - 0xD9), len);  // D9, DA, DB: 1, 2, 4 bytes
}

bool MsgPackReader::Key(Frame& f) {
  if (p_ == end_) return Fail(ErrMsgPackReadCode()), false;
  const MsgPackCode code{*p_};
  if (f.first && !code.IsStr()) return Fail(ErrMapKeyNotString()), false;
  ++p_;
  uint64_t len = 0;
  if (code.IsStr()) {
    if (!StrLen(code.code, len)) return Fail(ErrMsgPackLength()), false;
  } else if (code.IsBin()) {  // a later key coded as bin is taken as text
    if (!Be(size_t{1} << (code.code - 0xC4), len)) return Fail(ErrMsgPackInteger()), false;
  } else {
    return Fail(ErrMsgPackLength()), false;
  }
  if (len > Left()) return Truncated("string", len), false;
  f.key = std::string_view(reinterpret_cast<const char*>(p_), static_cast<size_t>(len));
  p_ += len;
  f.first = false;
  return true;
}

QjValue* MsgPackReader::Read(QjValue* target) {
  for (;;) {
    if (!stack_.empty() && stack_.back().map && !Key(stack_.back())) return nullptr;
    if (p_ == end_) return Fail(ErrMsgPackReadCode());
    const MsgPackCode code{*p_++};
    QjValue* into = stack_.empty() ? target : nullptr;
    QjValue* v = nullptr;
    if (code.IsMap() || code.IsArray()) {
      const bool map = code.IsMap();
      uint64_t count = code.code & 0x0F;
      const bool fixed = code.code <= 0x9F;
      if (!fixed && !Be(code.code == 0xDC || code.code == 0xDE ? 2 : 4, count))
        return Fail(map ? ErrMsgPackLength() : ErrMsgPackInteger());
      v = Node(map ? KindObject : KindArray, into);
      if (count > 0) {
        if (stack_.size() >= static_cast<size_t>(kMaxMsgPackDepth)) return Fail(ErrMsgPackDepth());
        stack_.push_back(Frame{v, count, map, true, {}, {}});
        continue;
      }
    } else {
      v = Scalar(code.code, into);
      if (v == nullptr) return nullptr;
    }
    // Attach the finished value; a container that this completes is attached in its turn.
    for (;;) {
      if (stack_.empty()) return v;
      Frame& f = stack_.back();
      if (f.map) {
        // A repeated key replaces the earlier member's value in its place.
        const int i = f.keys.Find(*f.node, f.key);
        if (i >= 0) f.node->SetMemberValue(static_cast<size_t>(i), v);
        else f.node->AppendMember(f.key, v);
      } else {
        f.node->AppendElement(v);
      }
      if (--f.left > 0) break;
      v = f.node;
      stack_.pop_back();
    }
  }
}

QjValue* MsgPackReader::Scalar(uint8_t code, QjValue* into) {
  const MsgPackCode c{code};
  if (c.IsFixedNum()) {
    QjValue* v = Node(KindInt, into);
    v->SetInt64V(static_cast<int8_t>(code));
    return v;
  }
  if (c.IsStr() || c.IsBin()) return Bytes(code, into);
  if (c.IsExt()) return Ext(code, into);
  switch (code) {
    case 0xC0: return Literal(KindNull, into);
    case 0xC2: return Literal(KindFalse, into);
    case 0xC3: return Literal(KindTrue, into);
    case 0xC1: return Fail(ErrMsgPackInvalidCode());
    default: return Number(code, into);
  }
}

QjValue* MsgPackReader::Bytes(uint8_t code, QjValue* into) {
  uint64_t len = 0;
  const bool str = MsgPackCode{code}.IsStr();
  if (str ? !StrLen(code, len) : !Be(size_t{1} << (code - 0xC4), len))
    return Fail(str ? ErrMsgPackLength() : ErrMsgPackInteger());
  if (len > Left()) return Truncated(str ? "string" : "binay", len);
  const uint8_t* data = p_;
  p_ += len;
  QjValue* v = Node(str ? KindString : KindBinary, into);
  if (str) v->ShareArenaText(std::string_view(reinterpret_cast<const char*>(data), static_cast<size_t>(len)));
  else v->SetBinary(std::span<const uint8_t>(data, static_cast<size_t>(len)), false);
  return v;
}

QjValue* MsgPackReader::Ext(uint8_t code, QjValue* into) {
  uint64_t n = 0;
  if (code >= 0xD4) n = uint64_t{1} << (code - 0xD4);                 // fixext 1 to 16
  else if (!Be(size_t{1} << (code - 0xC7), n)) return Fail(ErrMsgPackInteger());  // ext 8, 16, 32
  if (Left() < n + 1) return Truncated("binay", n);
  const uint8_t type = p_[0];
  const std::span<const uint8_t> data(p_ + 1, static_cast<size_t>(n));
  p_ += n + 1;
  // The 12-byte form is the only ext 8 timestamp; other lengths stay extension values.
  if (MsgPackCode{code}.IsTime(type) && (code != 0xC7 || n == 12)) {
    auto be = [&](size_t at, size_t len) {
      uint64_t v = 0;
      for (size_t i = 0; i < len; ++i) v = (v << 8) | data[at + i];
      return v;
    };
    int64_t sec = 0;
    int64_t nsec = 0;
    if (code == 0xD6) {
      sec = static_cast<int64_t>(be(0, 4));
    } else if (code == 0xD7) {
      const uint64_t v = be(0, 8);
      nsec = static_cast<int64_t>(v >> 34);
      sec = static_cast<int64_t>(v & ((uint64_t{1} << 34) - 1));
    } else {
      nsec = static_cast<int64_t>(be(0, 4));
      sec = std::clamp(static_cast<int64_t>(be(4, 8)), -kMaxTimestampSec, kMaxTimestampSec);
    }
    QjValue* v = Node(KindDateTime, into);
    v->SetDoubleV(QjCommonLib::Time2DelphiTime(utils::Time::FromUnix(sec, nsec, utils::Zone::Local())));
    return v;
  }
  QjValue* v = Node(KindExt, into);
  v->SetExtType(type);
  v->SetBinary(data, true);
  return v;
}

QjValue* MsgPackReader::Number(uint8_t code, QjValue* into) {
  // CA CB: float 32, 64; CC-CF: uint 8-64; D0-D3: int 8-64.
  const size_t size = code == 0xCA ? 4 : code == 0xCB ? 8 : size_t{1} << ((code - 0xCC) & 3);
  uint64_t bits = 0;
  if (!Be(size, bits)) return Fail(ErrMsgPackInteger());
  if (code == 0xCA) {
    QjValue* v = Node(KindFloat, into);
    v->SetFloatV(std::bit_cast<float>(static_cast<uint32_t>(bits)));
    return v;
  }
  if (code == 0xCB) {
    QjValue* v = Node(KindDouble, into);
    v->SetSimpleV(bits);
    return v;
  }
  if (code == 0xCF && bits > static_cast<uint64_t>(INT64_MAX)) {
    // Beyond the 64-bit signed range, as the JSON reader reads such integers: a double, never a
    // negative number standing in for a counter or an identifier.
    QjValue* v = Node(KindDouble, into);
    v->SetDoubleV(static_cast<double>(bits));
    return v;
  }
  int64_t value = static_cast<int64_t>(bits);
  if (code >= 0xD0 && size < 8) {
    const int shift = static_cast<int>(64 - 8 * size);
    value = static_cast<int64_t>(bits << shift) >> shift;  // sign-extended
  }
  QjValue* v = Node(KindInt, into);
  v->SetInt64V(value);
  return v;
}

// The bytes the reader works on: with share, one copy kept by the arena.
std::span<const uint8_t> Working(std::span<const uint8_t> input, ValueCache* cache, bool share) {
  if (!share || input.empty()) return input;
  const std::string_view copy = cache->CopyText(std::string_view(reinterpret_cast<const char*>(input.data()), input.size()));
  return {reinterpret_cast<const uint8_t*>(copy.data()), copy.size()};
}

std::span<const uint8_t> RestOf(std::span<const uint8_t> input, std::span<const uint8_t> work, const uint8_t* pos) {
  return input.subspan(static_cast<size_t>(pos - work.data()));
}

}  // namespace

MsgPackResult parseMsgPackValue(std::span<const uint8_t> input, ValueCache* arena, bool share) {
  CacheRef fresh;
  if (arena == nullptr) {
    fresh = ValueCache::getCache();
    arena = fresh.get();
  }
  const std::span<const uint8_t> work = Working(input, arena, share);
  MsgPackReader r(arena, work);
  QjValue* v = r.Read(nullptr);
  if (v == nullptr) return {ValueRef(), RestOf(input, work, r.pos()), r.err()};
  return {ValueRef(v), RestOf(input, work, r.pos()), {}};
}

MsgPackResult parseMsgPack2Value(std::span<const uint8_t> input, QjValue* target, bool share) {
  if (target == nullptr || target->IsShared()) {  // the shared nodes never change; the input is still checked
    MsgPackResult r = parseMsgPackValue(input, nullptr, share);
    r.value = ValueRef();
    return r;
  }
  const std::span<const uint8_t> work = Working(input, target->HomeCache(), share);
  MsgPackReader r(target->HomeCache(), work);
  const bool ok = r.Read(target) != nullptr;
  return {ValueRef(), RestOf(input, work, r.pos()), ok ? utils::Error() : r.err()};
}

utils::Error QjValue::LoadFromMsgPack(std::span<const uint8_t> data, bool share) {
  Clear();
  return parseMsgPack2Value(data, this, share).err;
}

}  // namespace qjsvalue
