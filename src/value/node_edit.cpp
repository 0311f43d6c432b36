// The setters of QjValue: scalars of the node itself, members and elements made on demand,
// removal, and path creation.
#include <charconv>
#include <limits>

#include "value/number_parse.h"
#include "value/ole_date.h"
#include "value/qj_value.h"
#include "value/value_cache.h"

namespace qjsvalue {
namespace {

// An array position from a decimal name; -1 (append) for positions beyond the 32-bit range.
int ClampIndex(int64_t index) {
  return index > std::numeric_limits<int32_t>::max() ? -1 : static_cast<int>(index);
}

}  // namespace

// ---- the node itself ----

void QjValue::SetString(std::string_view text) {
  if (IsShared()) return;
  if (kind_ != KindString) Reset(KindString);
  SetText(text);
}

void QjValue::SetInt(int64_t v) {
  if (IsShared()) return;
  if (kind_ == KindString) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    SetText(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
    return;
  }
  if (kind_ != KindInt) Reset(KindInt);
  SetInt64V(v);
}

void QjValue::SetFloat(float v) {
  if (IsShared()) return;
  if (kind_ != KindFloat) Reset(KindFloat);
  SetFloatV(v);
}

void QjValue::SetDouble(double v) {
  if (IsShared()) return;
  if (kind_ != KindDouble && kind_ != KindDateTime) Reset(KindDouble);
  SetDoubleV(v);
}

void QjValue::SetTime(utils::Time t) { SetDelphiTime(QjCommonLib::Time2DelphiTime(t)); }

void QjValue::SetDelphiTime(double day_count) {
  if (IsShared()) return;
  if (kind_ != KindDouble && kind_ != KindDateTime) Reset(KindDateTime);
  SetDoubleV(day_count);
}

void QjValue::SetBool(bool v) {
  if (kind_ >= KindInt && kind_ <= KindNull) SetInt64V(v ? 1 : 0);
}

// ---- members and elements made on demand ----

ValueRef QjValue::SetKeyCached(std::string_view key, ValueType kind, ValueCache* arena) {
  if (IsShared()) return NodeFrom(arena, kind);
  int64_t index = 0;
  if (kind_ == KindArray && QjCommonLib::TryParseInt64(key, index) && index != -1)
    return SetIndexCached(static_cast<int32_t>(static_cast<uint32_t>(index)), kind, nullptr);
  if (kind_ != KindObject) Reset(KindObject);
  fobject().TakePlainKey(key);
  return SetMemberCached(fobject().indexByName(key), key, kind, arena);
}

ValueRef QjValue::SetMemberCached(int i, std::string_view key, ValueType kind, ValueCache* arena) {
  if (IsShared() || kind_ != KindObject) return NodeFrom(arena, kind);
  if (i < 0 || static_cast<size_t>(i) >= size_) {
    ValueRef node = NodeFrom(ArenaFor(arena), kind);
    AppendMember(key, node.get());
    return node;
  }
  QjValue* v = Members()[static_cast<size_t>(i)].V;
  if (v == nullptr || v->IsShared()) {
    ValueRef node = NodeFrom(ArenaFor(arena), kind);
    SetMemberValue(static_cast<size_t>(i), node.get());
    return node;
  }
  if (v->kind_ != kind) v->Reset(kind);
  return ValueRef(v);
}

ValueRef QjValue::SetKey(std::string_view key, ValueType kind) { return SetKeyCached(key, kind, nullptr); }

ValueRef QjValue::SetIndexCached(int index, ValueType kind, ValueCache* arena) {
  if (IsShared()) return NodeFrom(arena, kind);
  if (kind_ != KindArray) Reset(KindArray);
  if (index < 0 || static_cast<size_t>(index) >= size_) {
    ValueRef node = NodeFrom(ArenaFor(arena), kind);
    AppendElement(node.get());
    return node;
  }
  QjValue* e = Elements()[static_cast<size_t>(index)];
  if (e != nullptr && e->kind_ == kind) return ValueRef(e);
  if (e == nullptr || e->IsShared()) {
    ValueRef node = NodeFrom(ArenaFor(arena), kind);
    SetElement(static_cast<size_t>(index), node.get());
    return node;
  }
  e->Reset(kind);
  return ValueRef(e);
}

ValueRef QjValue::SetIndex(int index, ValueType kind) { return SetIndexCached(index, kind, nullptr); }

ValueRef QjValue::InsertValue(int index, ValueType kind) {
  if (IsShared()) return NewValue(kind);
  if (kind_ != KindArray) Reset(KindArray);
  QjValue* shared = SharedNodeOf(kind);
  ValueRef node = shared != nullptr ? ValueRef(shared) : NodeFrom(cache_, kind);
  InsertElement(index < 0 ? 0 : static_cast<size_t>(index), node.get());
  return node;
}

ValueRef QjValue::Append(ValueType kind) { return InsertValue(std::numeric_limits<int32_t>::max(), kind); }

void QjValue::RemoveKey(std::string_view key) {
  if (kind_ == KindObject) fobject().Remove(key);
}

ValueRef QjValue::ExtractValue(std::string_view key) {
  return kind_ == KindObject ? fobject().ExtractValue(key) : ValueRef();
}

void QjValue::RemoveIndex(int index) {
  if (index >= 0) RemoveElement(static_cast<size_t>(index));
}

ValueRef QjValue::ForcePath(ValueType kind, NamePath names) {
  if (names.empty()) return ValueRef(this);
  ValueRef c(this);  // a detached start keeps the walk's nodes alive
  for (size_t i = 0; i + 1 < names.size(); ++i) {
    const std::string_view name = names[i];
    QjValue* child = c->ValueByName(name);
    if (child != nullptr && (child->kind_ == KindObject || child->kind_ == KindArray)) {
      c = ValueRef(child);
      continue;
    }
    int64_t index = 0;
    if (c->IsShared()) {
      c = NewValue(KindObject);  // the shared node stays; the rest of the walk is detached
    } else if (c->kind_ == KindArray && QjCommonLib::TryParseInt64(name, index) && index >= 0) {
      c = c->SetIndexCached(ClampIndex(index), KindObject, nullptr);
    } else {
      if (c->kind_ != KindObject) c->Reset(KindObject);
      c = c->SetKeyCached(name, KindObject, nullptr);
    }
  }
  return c->SetKeyCached(names.back(), kind, nullptr);
}

// ---- typed member and element setters ----

void QjValue::SetKeyString(std::string_view key, std::string_view v) { SetKey(key, KindString)->SetText(v); }
void QjValue::SetKeyInt(std::string_view key, int64_t v) { SetKey(key, KindInt)->SetInt(v); }
void QjValue::SetKeyFloat(std::string_view key, float v) { SetKey(key, KindFloat)->SetFloat(v); }
void QjValue::SetKeyDouble(std::string_view key, double v) { SetKey(key, KindDouble)->SetDouble(v); }
void QjValue::SetKeyTime(std::string_view key, utils::Time v) { SetKey(key, KindDateTime)->SetTime(v); }
void QjValue::SetKeyBool(std::string_view key, bool v) { SetKeyValue(key, v ? &SharedTrue : &SharedFalse); }

void QjValue::SetIndexString(int index, std::string_view v) { SetIndex(index, KindString)->SetText(v); }
void QjValue::SetIndexInt(int index, int64_t v) { SetIndex(index, KindInt)->SetInt(v); }
void QjValue::SetIndexFloat(int index, float v) { SetIndex(index, KindFloat)->SetFloat(v); }
void QjValue::SetIndexDouble(int index, double v) { SetIndex(index, KindDouble)->SetDouble(v); }
void QjValue::SetIndexTime(int index, utils::Time v) { SetIndex(index, KindDateTime)->SetTime(v); }
void QjValue::SetIndexBool(int index, bool v) { SetIndex(index, v ? KindTrue : KindFalse); }

}  // namespace qjsvalue
