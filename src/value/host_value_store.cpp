// Storing dynamic values of the host program (utils::Variant) into the value tree: the node
// itself, a member or an element takes the value, the node kind following the value's kind.
// Lists become arrays, maps objects, records (through their field tables) objects of their
// fields in declaration order; a tree handle is linked, not copied.
#include "foundation/variant/field_table.h"
#include "value/ole_date.h"
#include "value/qj_value.h"
#include "value/tree_handle.h"
#include "value/value_cache.h"

namespace qjsvalue {
namespace {

using utils::Variant;

// Where a value goes: the node itself, the member under a key, or the element at an index.
struct Target {
  enum class Place { Self, Key, Index };
  QjValue& n;
  Place place;
  std::string_view key;
  int32_t index = 0;
  ValueCache* cache = nullptr;

  // The node that takes a value of the kind. The node itself is reset unless it has the kind;
  // as a container it always starts empty.
  ValueRef Make(ValueType kind) const {
    switch (place) {
      case Place::Key: return n.SetKeyCached(key, kind, cache);
      case Place::Index: return n.SetIndexCached(index, kind, cache);
      case Place::Self: break;
    }
    if (n.Type() != kind || kind == KindObject || kind == KindArray) n.Reset(kind);
    return ValueRef(&n);
  }
  void Attach(QjValue* node) const {
    if (place == Place::Key) n.SetKeyValue(key, node);
    else if (place == Place::Index) n.SetIndexValue(index, node);
    else if (node != &n) n.CopyFrom(node, n.OwnerCache());
  }
  Target Member(QjValue& obj, std::string_view name) const { return Target{obj, Place::Key, name, 0, cache}; }
  Target Element(QjValue& arr, int32_t i) const { return Target{arr, Place::Index, {}, i, cache}; }
};

bool IsScalar(const Variant& v) {
  return v.kind() == Variant::Kind::Bool || v.IsSignedInt() || v.IsUnsignedInt() || v.IsFloat() ||
         v.kind() == Variant::Kind::String;
}

// A new node with the kind and content of n whose lists refer to n's own children.
ValueRef TopLevelCopy(QjValue& n, ValueCache* arena) {
  if (n.IsShared()) return ValueRef(&n);
  ValueRef w = NodeFrom(arena, n.Type());
  w->CopyLeafFrom(n);
  if (n.Type() == KindObject && n.fobject().keysUnescaped()) w->fobject().UnEscapestrs();  // keys in the same form
  for (const strkv& m : n.Members()) w->AppendMember(m.K, m.V);
  for (QjValue* e : n.Elements()) w->AppendElement(e);
  return w;
}

bool Store(const Target& t, const Variant& v);

// One record field, stored under its name on obj. Fields hidden from the record's users are
// stored only when they hold a boolean, a number or a text.
void StoreField(const Target& t, QjValue& obj, std::string_view name, const Variant& v, bool exported) {
  if (!exported && !IsScalar(v)) return;
  const Target member = t.Member(obj, name);
  if (const utils::TreeRef* tree = v.Get<utils::TreeRef>()) {
    ValueRef node = NodeOf(*tree);
    if (node) {
      ValueRef copy = TopLevelCopy(*node, member.cache != nullptr ? member.cache : obj.HomeCache());
      member.Attach(copy.get());
    }
    return;
  }
  Store(member, v);
}

void StoreList(const Target& t, const utils::VariantList& list) {
  ValueRef arr = t.Make(KindArray);
  // Stored elements take the positions from 0 on, and what the array held beyond them is cut
  // off, so a shorter list written over a longer array leaves no stale tail.
  int32_t at = 0;
  for (const Variant& e : list) {
    const utils::RecordRef* rec = e.Get<utils::RecordRef>();
    if (rec != nullptr && rec->ptr == nullptr) {
      arr->SetIndexCached(at++, KindNull, t.cache);  // a null reference holds the place
      continue;
    }
    if (Store(t.Element(*arr, at), e)) ++at;
  }
  while (arr->Count() > static_cast<size_t>(at)) arr->RemoveIndex(static_cast<int>(arr->Count() - 1));
}

// Whether something was stored.
bool Store(const Target& t, const Variant& v) {
  const bool self = t.place == Target::Place::Self;
  switch (v.kind()) {
    case Variant::Kind::Bool: {
      const bool b = *v.Get<bool>();
      if (self) t.n.SetBool(b);
      else t.Attach(b ? &SharedTrue : &SharedFalse);
      return true;
    }
    case Variant::Kind::Int8:
    case Variant::Kind::Int16:
    case Variant::Kind::Int32:
    case Variant::Kind::Int64:
    case Variant::Kind::UInt8:
    case Variant::Kind::UInt16:
    case Variant::Kind::UInt32:
    case Variant::Kind::UInt64: {
      const int64_t i = v.IsSignedInt() ? v.AsInt64() : static_cast<int64_t>(v.AsUInt64());
      if (self) t.n.SetInt(i);
      else t.Make(KindInt)->SetInt64V(i);
      return true;
    }
    case Variant::Kind::Float32: t.Make(KindFloat)->SetFloatV(*v.Get<float>()); return true;
    case Variant::Kind::Float64:
      if (self) t.n.SetDouble(*v.Get<double>());
      else t.Make(KindDouble)->SetDoubleV(*v.Get<double>());
      return true;
    case Variant::Kind::String: t.Make(KindString)->SetText(*v.Get<std::string>()); return true;
    case Variant::Kind::Bytes: t.Make(KindBinary)->SetBinary(*v.Get<utils::Bytes>(), true); return true;
    case Variant::Kind::Time:
      if (self) t.n.SetTime(*v.Get<utils::Time>());
      else t.Make(KindDateTime)->SetTime(*v.Get<utils::Time>());
      return true;
    case Variant::Kind::Tree: {
      ValueRef node = NodeOf(*v.Get<utils::TreeRef>());
      if (!node) return false;
      t.Attach(node.get());
      return true;
    }
    case Variant::Kind::List: StoreList(t, *v.Get<utils::VariantList>()); return true;
    case Variant::Kind::Map: {
      ValueRef obj = t.Make(KindObject);
      for (const auto& [k, e] : *v.Get<utils::VariantMap>()) Store(t.Member(*obj, k), e);
      return true;
    }
    case Variant::Kind::Record: {
      const utils::RecordRef& rec = *v.Get<utils::RecordRef>();
      if (rec.ptr == nullptr || rec.type == nullptr) return false;
      ValueRef obj = t.Make(KindObject);
      for (const utils::FieldInfo& f : rec.type->fields) StoreField(t, *obj, f.name, f.get(rec.ptr.get()), f.exported);
      return true;
    }
    default: return false;  // empty, object references, errors
  }
}

}  // namespace

void QjValue::SetValue(const utils::Variant& v) {
  if (!IsShared()) Store(Target{*this, Target::Place::Self, {}, 0, OwnerCache()}, v);
}

void QjValue::SetKeyvalue(std::string_view key, const utils::Variant& v, ValueCache* cache) {
  if (!IsShared()) Store(Target{*this, Target::Place::Key, key, 0, cache}, v);
}

void QjValue::SetIndexvalue(int32_t index, const utils::Variant& v, ValueCache* cache) {
  if (!IsShared()) Store(Target{*this, Target::Place::Index, {}, index, cache}, v);
}

}  // namespace qjsvalue
