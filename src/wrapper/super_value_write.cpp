// SuperValue: writing members by key, by path and by position.
#include <limits>
#include <stdexcept>
#include <string>

#include "foundation/text/variant_convert.h"
#include "value/tree_handle.h"
#include "wrapper/node_conversions.h"
#include "wrapper/path_parts.h"
#include "wrapper/super_value.h"

namespace wrapper {

using qjsvalue::QjValue;

namespace {

// An unsigned 64-bit number (a BIGINT UNSIGNED column) beyond the signed range has no integer
// node: it is kept exact as its decimal text rather than wrapped to a negative number.
void SetUnsigned(QjValue& node, std::string_view key, uint64_t n) {
  if (n <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) node.SetKeyInt(key, static_cast<int64_t>(n));
  else node.SetKeyString(key, std::to_string(n));
}
void SetUnsigned(QjValue& node, int index, uint64_t n) {
  if (n <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) node.SetIndexInt(index, static_cast<int64_t>(n));
  else node.SetIndexString(index, std::to_string(n));
}

}  // namespace

SuperValue::operator utils::Variant() const {
  if (!val_) return {};
  return utils::Variant(qjsvalue::MakeTreeRef(val_));
}

SuperValue SuperValue::FromVariant(const utils::Variant& v) {
  const utils::TreeRef* tree = v.Get<utils::TreeRef>();
  return tree != nullptr ? SuperValue(qjsvalue::NodeOf(*tree)) : SuperValue();
}

// ---- by key ----

SuperValue& SuperValue::SetKeyValue(std::string_view key, const utils::Variant& v) {
  if (!val_) return *this;
  switch (v.kind()) {
    case utils::Variant::Kind::None: break;
    case utils::Variant::Kind::Bool: val_->SetKeyBool(key, *v.Get<bool>()); break;
    case utils::Variant::Kind::Float32: val_->SetKeyDouble(key, *v.Get<float>()); break;
    case utils::Variant::Kind::Float64: val_->SetKeyDouble(key, *v.Get<double>()); break;
    case utils::Variant::Kind::Time: val_->SetKeyInt(key, v.Get<utils::Time>()->Unix()); break;
    case utils::Variant::Kind::String: val_->SetKeyString(key, *v.Get<std::string>()); break;
    case utils::Variant::Kind::Tree: {
      qjsvalue::ValueRef node = qjsvalue::NodeOf(*v.Get<utils::TreeRef>());
      if (node) val_->SetKeyValue(key, node.get());
      break;
    }
    default:
      if (v.IsSignedInt()) val_->SetKeyInt(key, v.AsInt64());
      else if (v.IsUnsignedInt()) SetUnsigned(*val_, key, v.AsUInt64());
      else val_->SetKeyvalue(key, v, val_->OwnerCache());
  }
  return *this;
}

SuperValue& SuperValue::SetKeyValues(std::span<const utils::Variant> kv) {
  if (kv.size() % 2 != 0) throw std::invalid_argument("kv Pairs 长度必须是双数");
  for (size_t i = 0; i < kv.size(); i += 2) {
    if (const std::string* key = kv[i].Get<std::string>()) SetKeyValue(*key, kv[i + 1]);
  }
  return *this;
}

bool SuperValue::CheckSetValue(std::string_view key, const utils::Variant& v) {
  const utils::Variant have = VarByName(key);
  if (have.kind() == v.kind() && have == v) return false;
  SetKeyValue(key, v);
  return true;
}

SuperValue& SuperValue::SetKeyInt(std::string_view key, int64_t v) {
  if (val_) val_->SetKeyInt(key, v);
  return *this;
}
SuperValue& SuperValue::SetKeyString(std::string_view key, std::string_view v) {
  if (val_) val_->SetKeyString(key, v);
  return *this;
}
SuperValue& SuperValue::SetKeyBool(std::string_view key, bool v) {
  if (val_) val_->SetKeyBool(key, v);
  return *this;
}
SuperValue& SuperValue::SetKeyDouble(std::string_view key, double v) {
  if (val_) val_->SetKeyDouble(key, v);
  return *this;
}
void SuperValue::RemoveKey(std::string_view key) {
  if (val_) val_->RemoveKey(key);
}

// ---- by path ----

namespace {

qjsvalue::ValueRef Force(QjValue* n, std::string_view path, qjsvalue::ValueType kind) {
  if (n == nullptr) return {};
  const std::vector<std::string_view> parts = SplitPath(path);
  return n->ForcePath(kind, parts);
}

}  // namespace

SuperValue SuperValue::ForceByPath(std::string_view path) {
  return SuperValue(Force(val_.get(), path, qjsvalue::KindObject));
}
SuperValue SuperValue::ForceArrayByPath(std::string_view path) {
  return SuperValue(Force(val_.get(), path, qjsvalue::KindArray));
}
SuperValue& SuperValue::SetString(std::string_view path, std::string_view v) {
  if (auto n = Force(val_.get(), path, qjsvalue::KindString)) n->SetText(v);
  return *this;
}
SuperValue& SuperValue::SetInt(std::string_view path, int64_t v) {
  if (auto n = Force(val_.get(), path, qjsvalue::KindInt)) n->SetInt64V(v);
  return *this;
}
SuperValue& SuperValue::SetDouble(std::string_view path, double v) {
  if (auto n = Force(val_.get(), path, qjsvalue::KindDouble)) n->SetDoubleV(v);
  return *this;
}
SuperValue& SuperValue::SetFloat(std::string_view path, float v) {
  if (auto n = Force(val_.get(), path, qjsvalue::KindFloat)) n->SetFloatV(v);
  return *this;
}
SuperValue& SuperValue::SetKeyRecord(std::string_view path, const SuperValue& record) {
  auto n = Force(val_.get(), path, qjsvalue::KindObject);
  if (n && record) n->CopyFrom(record.val(), val_->OwnerCache());
  return *this;
}

// ---- by position ----

SuperValue& SuperValue::SetIndexValue(int i, const utils::Variant& v) {
  if (!val_) return *this;
  switch (v.kind()) {
    case utils::Variant::Kind::None: val_->SetIndexString(i, ""); break;
    case utils::Variant::Kind::Bool: val_->SetIndexBool(i, *v.Get<bool>()); break;
    case utils::Variant::Kind::Float32: val_->SetIndexFloat(i, *v.Get<float>()); break;
    case utils::Variant::Kind::Float64: val_->SetIndexDouble(i, *v.Get<double>()); break;
    case utils::Variant::Kind::Time: val_->SetIndexTime(i, *v.Get<utils::Time>()); break;
    case utils::Variant::Kind::String: val_->SetIndexString(i, *v.Get<std::string>()); break;
    case utils::Variant::Kind::Tree: {
      qjsvalue::ValueRef node = qjsvalue::NodeOf(*v.Get<utils::TreeRef>());
      if (node) val_->SetIndexValue(i, node.get());
      break;
    }
    default:
      if (v.IsSignedInt()) val_->SetIndexInt(i, v.AsInt64());
      else if (v.IsUnsignedInt()) SetUnsigned(*val_, i, v.AsUInt64());
      else val_->SetIndexString(i, utils::GetStrValue(v, ""));
  }
  return *this;
}

SuperValue SuperValue::AppendObject() {
  return val_ ? SuperValue(val_->Append(qjsvalue::KindObject)) : SuperValue();
}

void SuperValue::RemoveIndex(int i) {
  if (val_) val_->RemoveIndex(i);
}

}  // namespace wrapper
