// Reading BSON into the value tree, without recursion: embedded documents and arrays wait on an
// explicit stack, each bounded by its declared end.
#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "value/bson_codec.h"
#include "value/codec_errors.h"
#include "value/member_index.h"
#include "value/number_parse.h"
#include "value/plain_keys.h"

namespace qjsvalue {
namespace {

// UTC date-times are kept within about 34 000 years of 1970, so that no conversion overflows.
constexpr int64_t kMaxDateMs = (int64_t{1} << 40) * 1000;

uint64_t Le(const uint8_t* p, size_t n) {
  uint64_t v = 0;
  for (size_t i = n; i-- > 0;) v = (v << 8) | p[i];
  return v;
}
int32_t Le32(const uint8_t* p) { return static_cast<int32_t>(static_cast<uint32_t>(Le(p, 4))); }

// The bytes a length-prefixed string takes (4 + L), or 0 when it does not fit in avail.
size_t StringSize(const uint8_t* p, size_t avail) {
  if (avail < 4) return 0;
  const int64_t len = Le32(p);
  if (len < 1 || static_cast<uint64_t>(len) > avail - 4) return 0;
  return 4 + static_cast<size_t>(len);
}

// The bytes a zero-terminated text takes (with its zero), or 0 when no zero is within avail.
size_t CStringSize(const uint8_t* p, size_t avail) {
  const void* zero = std::memchr(p, 0, avail);
  return zero == nullptr ? 0 : static_cast<size_t>(static_cast<const uint8_t*>(zero) - p) + 1;
}

class BsonReader {
 public:
  BsonReader(std::span<const uint8_t> in, ValueCache* arena) : in_(in), arena_(arena) {}

  BsonResult Read(QjValue* target);

 private:
  struct Frame {
    QjValue* node;
    size_t end;       // the declared end of the document
    bool strict;      // an array element: keys must be positions
    MemberIndex keys;  // documents: where a repeated key's member is
  };

  BsonResult Fail(const utils::Error& e) { return {size_, p_, e}; }
  size_t Bad() {
    err_ = ErrBsonFormat();
    return 0;
  }
  // The value of one element into node; the bytes it takes, 0 with err_ set on failure.
  size_t Value(uint8_t type, const uint8_t* v, size_t avail, QjValue& node);
  ValueRef Member(Frame& f, std::string_view key, ValueType kind);

  std::span<const uint8_t> in_;
  ValueCache* arena_;
  int32_t size_ = 0;
  size_t p_ = 0;
  utils::Error err_;
  std::vector<Frame> stack_;
};

ValueRef BsonReader::Member(Frame& f, std::string_view key, ValueType kind) {
  if (!f.strict) {
    ObjectForPlainKey(f.node, key);  // the first key that is no position makes an array an object
    if (f.node->Type() != KindObject) return f.node->SetKeyCached(key, kind, arena_);
    // A key that occurs twice reuses its member (SetKeyCached's rule), found through the index.
    return f.node->SetMemberCached(f.keys.Find(*f.node, key), key, kind, arena_);
  }
  int64_t index = 0;
  if (!QjCommonLib::TryParseInt64(key, index) || index == -1) {
    err_ = ErrBsonArrayIndex();
    return ValueRef();
  }
  // Positions outside the list (negative or beyond any count) append.
  const bool in_range = index >= 0 && index <= std::numeric_limits<int32_t>::max();
  return f.node->SetIndexCached(in_range ? static_cast<int>(index) : -1, kind, arena_);
}

BsonResult BsonReader::Read(QjValue* target) {
  const size_t n = in_.size();
  if (n < 5) return Fail(ErrBsonDocumentSize());
  size_ = Le32(in_.data());
  if (size_ > 0 && static_cast<size_t>(size_) > n) return Fail(ErrBsonDocumentSize());
  p_ = 4;
  if (size_ <= 4) return {size_, p_, {}};  // reads as an empty document
  stack_.push_back(Frame{target, static_cast<size_t>(size_), false, {}});
  const uint8_t* d = in_.data();
  while (!stack_.empty()) {
    Frame& f = stack_.back();  // not used once a frame is pushed
    if (p_ >= f.end || (p_ + 1 == f.end && d[p_] == 0)) {  // complete, closing byte or not
      p_ = f.end;
      stack_.pop_back();
      continue;
    }
    const uint8_t type = d[p_];
    const size_t key_size = CStringSize(d + p_ + 1, f.end - p_ - 1);
    if (key_size == 0) return Fail(ErrBsonFormat());
    const std::string_view key(reinterpret_cast<const char*>(d + p_ + 1), key_size - 1);
    const size_t v = p_ + 1 + key_size;
    const size_t avail = f.end - v;
    if (type == 3 || type == 4) {
      if (avail < 5) return Fail(ErrBsonDocumentSize());
      const int32_t size = Le32(d + v);
      // An embedded document takes at least its length and closing byte, and fits its parent.
      if (size < 5 || static_cast<size_t>(size) > avail) return Fail(ErrBsonDocumentSize());
      if (stack_.size() >= static_cast<size_t>(kMaxBsonDepth)) return Fail(ErrBsonDepth());
      ValueRef child = Member(f, key, type == 3 ? KindObject : KindArray);
      if (!child) return Fail(err_);
      MarkPlainKeys(child.get());
      stack_.push_back(Frame{child.get(), v + static_cast<size_t>(size), type == 4, {}});
      p_ = v + 4;
      continue;
    }
    ValueRef child = Member(f, key, KindNull);
    if (!child) return Fail(err_);
    const size_t took = Value(type, d + v, avail, *child);
    if (!err_.Ok()) return Fail(err_);
    p_ = v + took;
  }
  return {size_, p_, {}};
}

size_t BsonReader::Value(uint8_t type, const uint8_t* v, size_t avail, QjValue& node) {
  auto need = [&](size_t n) {
    if (avail < n) Bad();
    return avail >= n;
  };
  switch (type) {
    case 1:  // double
      if (!need(8)) return 0;
      node.Reset(KindDouble);
      node.SetSimpleV(Le(v, 8));
      return 8;
    case 2: {  // string
      const size_t size = StringSize(v, avail);
      if (size == 0) return Bad();
      node.Reset(KindString);
      node.ShareArenaText(std::string_view(reinterpret_cast<const char*>(v + 4), size - 5));
      return size;
    }
    case 5: {  // binary: length, subtype, data
      if (!need(5)) return 0;
      const int64_t len = Le32(v);
      if (len < 0 || static_cast<uint64_t>(len) > avail - 5) return Bad();
      const uint8_t subtype = v[4];
      const std::span<const uint8_t> data(v + 5, static_cast<size_t>(len));
      if (subtype == 2) {  // old binary: the data begins with its own length
        const int64_t inner = data.size() >= 4 ? Le32(data.data()) : -1;
        if (inner < 0 || static_cast<uint64_t>(inner) > data.size() - 4) return Bad();
        node.Reset(KindBinary);
        node.SetBinary(data.subspan(4, static_cast<size_t>(inner)), false);
      } else {
        node.Reset(KindExt);
        node.SetExtType(subtype);
        node.SetBinary(data, true);
        node.MarkExtType(ExtBsonBinary);
      }
      // The value ends where its outer length says, whatever the inner length of old binary.
      return 5 + static_cast<size_t>(len);
    }
    case 6:
    case 10:
    case 127:
    case 255: return 0;  // undefined, null, max key, min key: a null member
    case 7:   // ObjectId
    case 19:  // Decimal128
    {
      const size_t n = type == 7 ? 12 : 16;
      if (!need(n)) return 0;
      node.Reset(KindBinary);
      node.SetBinary(std::span<const uint8_t>(v, n), false);
      node.MarkExtType(type);
      return n;
    }
    case 8:
      if (!need(1)) return 0;
      node.Reset(v[0] == 1 ? KindTrue : KindFalse);
      return 1;
    case 9: {  // UTC date-time, milliseconds since 1970
      if (!need(8)) return 0;
      const int64_t ms = std::clamp(static_cast<int64_t>(Le(v, 8)), -kMaxDateMs, kMaxDateMs);
      node.SetTime(utils::Time::FromUnix(ms / 1000, ms % 1000 * 1000000, utils::Zone::UTC()));
      return 8;
    }
    case 16:
      if (!need(4)) return 0;
      node.Reset(KindInt);
      node.SetInt64V(Le32(v));
      return 4;
    case 17:  // timestamp: the eight bytes as they are
    case 18:
      if (!need(8)) return 0;
      node.Reset(KindInt);
      node.SetSimpleV(Le(v, 8));
      if (type == 17) node.MarkExtType(ExtBsonTimestamp);
      return 8;
    // Kinds the tree has no form for are passed over by their layout and leave a null member.
    case 11: {  // regular expression: pattern and options, both zero-terminated
      const size_t a = CStringSize(v, avail);
      const size_t b = a == 0 ? 0 : CStringSize(v + a, avail - a);
      if (b == 0) return Bad();
      return a + b;
    }
    case 12: {  // DB pointer: string and 12-byte id
      const size_t s = StringSize(v, avail);
      if (s == 0 || avail - s < 12) return Bad();
      return s + 12;
    }
    case 13:  // JavaScript code
    case 14:  // symbol
    {
      const size_t s = StringSize(v, avail);
      return s == 0 ? Bad() : s;
    }
    case 15: {  // code with scope: total length, string, document
      if (!need(4)) return 0;
      const int64_t total = Le32(v);
      if (total < 14 || static_cast<uint64_t>(total) > avail) return Bad();
      return static_cast<size_t>(total);
    }
    default:
      // No layout is known: refusing is the only way not to misread what follows.
      err_ = ErrBsonFormat();
      return 0;
  }
}

}  // namespace

BsonResult parseBsonDocument(std::span<const uint8_t> input, ValueCache* arena, bool share, QjValue* target) {
  if (target == nullptr || target->IsShared()) {  // the shared nodes never change; the input is still checked
    ValueRef scratch = NodeFrom(nullptr, KindObject);
    return parseBsonDocument(input, nullptr, share, scratch.get());
  }
  if (arena == nullptr) arena = target->HomeCache();
  std::span<const uint8_t> work = input;
  if (share && !input.empty()) {  // texts and bytes refer into one copy the arena keeps
    const std::string_view copy = arena->CopyText(std::string_view(reinterpret_cast<const char*>(input.data()), input.size()));
    work = {reinterpret_cast<const uint8_t*>(copy.data()), copy.size()};
  }
  return BsonReader(work, arena).Read(target);
}

utils::Error QjValue::LoadFromBson(std::span<const uint8_t> data, bool share) {
  Clear();
  if (kind_ != KindArray) Reset(KindObject);
  MarkPlainKeys(this);
  return parseBsonDocument(data, nullptr, share, this).err;
}

}  // namespace qjsvalue
