// SuperValue: whole-value operations: reset, copies, merging, and filling from a host value.
#include "foundation/variant/field_table.h"
#include "wrapper/super_value.h"

namespace wrapper {

using qjsvalue::QjValue;

void SuperValue::Reset() {
  if (val_) val_->Reset(val_->Type());
}

SuperValue SuperValue::Clone() const { return val_ ? SuperValue(val_->Clone(true)) : SuperValue(); }

namespace {

// Sets each member (element: key "") of src under its key in dst, through make.
template <class Make>
int SetMembersOf(QjValue* dst, QjValue* src, Make make) {
  if (dst == nullptr || src == nullptr) return 0;
  const size_t n = src->Count();
  for (size_t i = 0; i < n && i < src->Count(); ++i) {
    const bool object = src->Type() == qjsvalue::KindObject;
    QjValue* v = object ? src->Members()[i].V : src->Elements()[i];
    const std::string key(object ? src->Members()[i].K : std::string_view());
    qjsvalue::ValueRef node = make(v);
    dst->SetKeyValue(key, node.get());
  }
  return static_cast<int>(n);
}

}  // namespace

int SuperValue::CopyFrom(const SuperValue& other) {
  qjsvalue::ValueCache* arena = val_ ? val_->HomeCache() : nullptr;
  return SetMembersOf(val_.get(), other.val(), [arena](QjValue* v) {
    return v != nullptr ? v->clone(arena) : qjsvalue::ValueRef();
  });
}

int SuperValue::CopyFromRef(const SuperValue& other) {
  return SetMembersOf(val_.get(), other.val(), [](QjValue* v) { return qjsvalue::ValueRef(v); });
}

void SuperValue::Merge(const SuperValue& other) {
  if (!val_ || !other) return;
  val_->MergeWith(other.val(), [](std::string_view, QjValue* existing, QjValue* incoming) {
    const bool objects = existing != nullptr && incoming != nullptr && existing->Type() == qjsvalue::KindObject &&
                         incoming->Type() == qjsvalue::KindObject;
    return objects ? MergeCombine : MergeReplace;
  });
}

void SuperValue::MergeWith(const SuperValue& other, const SVMergeFunc& fn) {
  if (!val_ || !other || !fn) return;
  val_->MergeWith(other.val(), [&fn](std::string_view path, QjValue* existing, QjValue* incoming) {
    return fn(path, SuperValue(existing), SuperValue(incoming));
  });
}

void SuperValue::From(const utils::Variant& v) {
  if (!val_) return;
  qjsvalue::ValueCache* arena = val_->OwnerCache();
  switch (v.kind()) {
    case utils::Variant::Kind::Map:
      for (const auto& [k, e] : *v.Get<utils::VariantMap>()) val_->SetKeyvalue(k, e, arena);
      return;
    case utils::Variant::Kind::List: {
      int i = 0;
      for (const utils::Variant& e : *v.Get<utils::VariantList>()) val_->SetIndexvalue(i++, e, arena);
      return;
    }
    case utils::Variant::Kind::UInt8:
    case utils::Variant::Kind::UInt32: val_->SetInt(static_cast<int64_t>(v.AsUInt64())); return;
    case utils::Variant::Kind::String: val_->SetString(*v.Get<std::string>()); return;
    case utils::Variant::Kind::Record: {
      const utils::RecordRef& rec = *v.Get<utils::RecordRef>();
      if (rec.ptr == nullptr || rec.type == nullptr) return;
      for (const utils::FieldInfo& f : rec.type->fields) {
        const utils::Variant field = f.get(rec.ptr.get());
        const bool scalar = field.kind() == utils::Variant::Kind::Bool || field.IsSignedInt() || field.IsUnsignedInt() ||
                            field.IsFloat() || field.kind() == utils::Variant::Kind::String;
        if (f.exported || scalar) val_->SetKeyvalue(f.name, field, arena);
      }
      return;
    }
    default: return;
  }
}

}  // namespace wrapper
