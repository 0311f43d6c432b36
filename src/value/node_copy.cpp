// Deep copies and deep comparison of value trees.
#include <algorithm>
#include <bit>

#include "foundation/text/strings.h"
#include "value/qj_value.h"
#include "value/value_cache.h"

namespace qjsvalue {
namespace {

bool IsNumberKind(ValueType k) { return k == KindInt || k == KindFloat || k == KindDouble; }

bool NodesEqual(QjValue* a, QjValue* b) {
  if (a == nullptr || b == nullptr) return a == b;
  const ValueType ka = a->Type();
  const ValueType kb = b->Type();
  if (ka != kb) {
    const bool texts = (ka == KindString && kb == KindRawString) || (ka == KindRawString && kb == KindString);
    if (texts) return utils::CompareIgnoreCase(a->String(), b->String()) == 0;
    if (IsNumberKind(ka) && IsNumberKind(kb)) return a->Double() == b->Double();
    return false;
  }
  switch (ka) {
    case KindObject: {
      if (a->Count() != b->Count()) return false;
      std::string ka;
      std::string kb;
      for (size_t i = 0; i < a->Count() && i < b->Count(); ++i) {
        if (a->fobject().PlainKey(i, ka) != b->fobject().PlainKey(i, kb)) return false;
        if (!NodesEqual(a->Members()[i].V, b->Members()[i].V)) return false;
      }
      return a->Count() == b->Count();
    }
    case KindArray: {
      if (a->Count() != b->Count()) return false;
      for (size_t i = 0; i < a->Count() && i < b->Count(); ++i)
        if (!NodesEqual(a->Elements()[i], b->Elements()[i])) return false;
      return a->Count() == b->Count();
    }
    case KindString:
    case KindRawString: return a->fstrvalue() == b->fstrvalue();
    // A 32-bit float holds only four of the scalar bytes; the other four are left over from the
    // node's earlier use and must not make two equal floats differ.
    case KindFloat: return std::bit_cast<uint32_t>(a->FloatV()) == std::bit_cast<uint32_t>(b->FloatV());
    case KindInt:
    case KindDouble:
    case KindDateTime: return a->simpleV() == b->simpleV();
    case KindBinary:
    case KindExt: {
      const auto x = a->Binary();
      const auto y = b->Binary();
      return a->BinExtType() == b->BinExtType() && std::equal(x.begin(), x.end(), y.begin(), y.end());
    }
    default: return true;
  }
}

}  // namespace

void QjValue::CopyLeafFrom(const QjValue& src) {
  if (IsShared()) return;
  ext_type_ = src.ext_type_;
  simple_ = src.simple_;
  switch (src.kind_) {
    case KindString:
    case KindRawString: ShareText(src); break;
    case KindDouble:
      if (!src.NumberText().empty()) ShareText(src);
      break;
    case KindExt:
      if (src.size_ == 0 && (src.flags_ & kExternalBytes) == 0) break;
      SetExtType(src.BinExtType());
      SetBinary(src.Binary(), true);
      break;
    case KindBinary: SetBinary(src.Binary(), true); break;
    default: break;
  }
}

ValueRef QjValue::clone(ValueCache* arena) {
  // true, false, NaN and Inf carry no content: the copy is the shared node of the kind, so that a
  // later in-place change of an ordinary node of such a kind cannot reach the copy.
  if (kind_ >= KindTrue) return ValueRef(SharedNodeOf(kind_));
  ValueRef w = NodeFrom(arena, kind_);
  ValueCache* a = arena != nullptr ? arena : w->cache_;  // a fresh copy keeps its nodes together
  w->CopyLeafFrom(*this);
  // By position with the count read once: copying a node into its own subtree stays finite.
  const size_t n = Count();
  if (kind_ == KindObject) {
    if (fobject().keysUnescaped()) w->flags_ |= kKeysUnescaped;
    for (size_t i = 0; i < n && i < Count(); ++i) {
      const strkv m = Members()[i];
      ValueRef c = m.V != nullptr ? m.V->clone(a) : ValueRef();
      w->AppendMember(m.K, c.get());
    }
  } else if (kind_ == KindArray) {
    for (size_t i = 0; i < n && i < Count(); ++i) {
      QjValue* e = Elements()[i];
      ValueRef c = e != nullptr ? e->clone(a) : ValueRef();
      w->AppendElement(c.get());
    }
  }
  return w;
}

ValueRef QjValue::Clone(bool use_arena) {
  if (!use_arena) return clone(nullptr);
  CacheRef arena = ValueCache::getCache();
  return clone(arena.get());
}

void QjValue::CopyFrom(QjValue* source, ValueCache* arena) {
  if (IsShared() || source == nullptr || source == this) return;
  Reset(source->kind_);
  CopyLeafFrom(*source);
  if (source->kind_ != KindObject && source->kind_ != KindArray) return;
  if (source->kind_ == KindObject && source->fobject().keysUnescaped()) flags_ |= kKeysUnescaped;
  AddFrom(source, arena);
}

void QjValue::AddFrom(QjValue* source, ValueCache* arena) {
  if (IsShared() || source == nullptr) return;
  ValueCache* a = ArenaFor(arena);
  const size_t n = source->Count();
  if (source->kind_ == KindObject) {
    // The appended keys take the receiver's form: when either list is unescaped, the receiver's
    // keys are unescaped (it is ours to change) and the source's are decoded as they are copied.
    const bool plain = kind_ == KindObject && source->fobject().keysUnescaped() != fobject().keysUnescaped();
    if (plain) fobject().UnEscapestrs();
    std::string scratch;
    for (size_t i = 0; i < n && i < source->Count(); ++i) {
      const strkv m = source->Members()[i];
      ValueRef c = m.V != nullptr ? m.V->clone(a) : ValueRef();
      AppendMember(plain ? source->fobject().PlainKey(i, scratch) : m.K, c.get());
    }
  } else if (source->kind_ == KindArray) {
    for (size_t i = 0; i < n && i < source->Count(); ++i) {
      QjValue* e = source->Elements()[i];
      ValueRef c = e != nullptr ? e->clone(a) : ValueRef();
      AppendElement(c.get());
    }
  }
}

bool QjValue::Equal(QjValue* other) { return NodesEqual(this, other); }

}  // namespace qjsvalue
