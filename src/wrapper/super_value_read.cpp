// SuperValue: addressing and typed reading.
#include <cmath>
#include <limits>

#include "foundation/text/date_helpers.h"
#include "foundation/text/variant_convert.h"
#include "wrapper/key_reads.h"
#include "wrapper/node_conversions.h"
#include "wrapper/path_parts.h"
#include "wrapper/strict_number.h"
#include "wrapper/super_value.h"

namespace wrapper {

using qjsvalue::QjValue;

namespace {

bool IsFloatKind(const QjValue* n) { return n->Type() >= qjsvalue::KindFloat && n->Type() <= qjsvalue::KindDateTime; }

// The node integer in 32 bits: integers keep their low 32 bits; floats saturate, where keeping
// the low bits of a large value would give an arbitrary number.
int32_t Cut32(QjValue* n) {
  if (IsFloatKind(n)) {
    const double d = n->Double();
    if (std::isnan(d)) return 0;
    if (d >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (d <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(d);
  }
  return static_cast<int32_t>(n->Int());
}

std::string ReadString(QjValue* n, std::string_view def) { return n != nullptr ? n->String() : std::string(def); }

int64_t ReadInt64(QjValue* n, int64_t def) {
  if (n == nullptr) return def;
  if (IsTextNode(n)) return StrictInt(n->String(), 64).value_or(def);
  return n->Int();
}

int32_t ReadInt32(QjValue* n, int32_t def) {
  if (n == nullptr) return def;
  if (IsTextNode(n)) return static_cast<int32_t>(StrictInt(n->String(), 32).value_or(def));
  return Cut32(n);
}

bool ReadAsBool(QjValue* n, bool def) {
  if (n == nullptr) return def;
  if (!IsTextNode(n)) return n->Bool();
  const std::string s = n->String();
  return s.empty() ? def : utils::IsTruthWord(s);
}

bool ReadTruthWord(QjValue* n, bool def) {
  const std::string s = n != nullptr ? n->String() : std::string();
  return s.empty() ? def : utils::IsTruthWord(s);
}

float ReadFloat32(QjValue* n, float def) {
  if (n == nullptr) return def;
  if (IsTextNode(n)) return StrictFloat32(n->String()).value_or(def);
  return n->Float();
}

double ReadFloat64(QjValue* n, double def) {
  if (n == nullptr) return def;
  if (IsTextNode(n)) return StrictFloat64(n->String()).value_or(def);
  return n->Double();
}

}  // namespace

// ---- construction helpers ----

SuperValue SuperValue::NewObject() { return SuperValue(qjsvalue::NewValue(qjsvalue::KindObject)); }
SuperValue SuperValue::NewArray() { return SuperValue(qjsvalue::NewValue(qjsvalue::KindArray)); }

// ---- addressing ----

QjValue* SuperValue::innerFindByPath(std::string_view path) const {
  if (!val_) return nullptr;
  key_reads::Note(val_.get(), path);
  const std::vector<std::string_view> parts = SplitPath(path);
  return val_->ValueByPath(parts);
}

SuperValue SuperValue::ValueByName(std::string_view key) const {
  if (!val_) return SuperValue();
  key_reads::Note(val_.get(), key);
  return SuperValue(val_->ValueByName(key));
}
SuperValue SuperValue::ValueByPath(std::string_view path) const { return SuperValue(innerFindByPath(path)); }
SuperValue SuperValue::ValueByPathEx(std::span<const std::string_view> parts) const {
  if (!val_) return SuperValue();
  if (key_reads::active.load(std::memory_order_relaxed) != nullptr) {
    std::string path;
    for (std::string_view part : parts) path += (path.empty() ? "" : ".") + std::string(part);
    key_reads::Note(val_.get(), path);
  }
  return SuperValue(val_->ValueByPath(parts));
}
SuperValue SuperValue::ValueByIndex(int i) const { return val_ ? SuperValue(val_->ValueByIndex(i)) : SuperValue(); }

// ---- typed reading ----

std::string SuperValue::AsString(std::string_view key, std::string_view def) const {
  return ReadString(ValueByName(key).val(), def);
}
std::string SuperValue::StringByPath(std::string_view path, std::string_view def) const {
  return ReadString(innerFindByPath(path), def);
}
std::string SuperValue::AsStringByIndex(int i, std::string_view def) const {
  return ReadString(ValueByIndex(i).val(), def);
}

int64_t SuperValue::AsInt64(std::string_view key, int64_t def) const { return ReadInt64(ValueByName(key).val(), def); }
int64_t SuperValue::Int64ByPath(std::string_view path, int64_t def) const {
  return ReadInt64(innerFindByPath(path), def);
}
int64_t SuperValue::AsInt64ByIndex(int i, int64_t def) const { return ReadInt64(ValueByIndex(i).val(), def); }
int32_t SuperValue::AsInt(std::string_view key, int32_t def) const { return ReadInt32(ValueByName(key).val(), def); }
int32_t SuperValue::AsIntByIndex(int i, int32_t def) const { return ReadInt32(ValueByIndex(i).val(), def); }
int32_t SuperValue::IntByName(std::string_view key, int32_t def) const {
  QjValue* n = ValueByName(key).val();
  if (n != nullptr && IsTextNode(n)) return static_cast<int32_t>(ReadInt64(n, def));
  return n != nullptr ? Cut32(n) : def;
}
int32_t SuperValue::IntByPath(std::string_view path, int32_t def) const {
  QjValue* n = innerFindByPath(path);
  return n != nullptr ? Cut32(n) : def;
}

bool SuperValue::AsBool(std::string_view key, bool def) const { return ReadAsBool(ValueByName(key).val(), def); }
bool SuperValue::AsBoolByIndex(int i, bool def) const { return ReadAsBool(ValueByIndex(i).val(), def); }
bool SuperValue::BoolByName(std::string_view key, bool def) const { return ReadTruthWord(ValueByName(key).val(), def); }
bool SuperValue::BoolByPath(std::string_view path, bool def) const {
  return ReadTruthWord(innerFindByPath(path), def);
}

float SuperValue::AsFloat32(std::string_view key, float def) const { return ReadFloat32(ValueByName(key).val(), def); }
float SuperValue::Float32ByPath(std::string_view path, float def) const {
  return ReadFloat32(innerFindByPath(path), def);
}
float SuperValue::AsFloatByPath(std::string_view path, float def) const {
  QjValue* n = innerFindByPath(path);
  return n != nullptr ? StrictFloat32(n->String()).value_or(def) : def;
}
float SuperValue::AsFloat32ByIndex(int i, float def) const {
  QjValue* n = ValueByIndex(i).val();
  return n != nullptr ? n->Float() : def;
}
double SuperValue::AsFloat64(std::string_view key, double def) const {
  return ReadFloat64(ValueByName(key).val(), def);
}
double SuperValue::Float64ByPath(std::string_view path, double def) const {
  return ReadFloat64(innerFindByPath(path), def);
}
double SuperValue::AsFloat64ByIndex(int i, double def) const {
  QjValue* n = ValueByIndex(i).val();
  return n != nullptr ? n->Double() : def;
}

utils::Time SuperValue::AsDateTime(std::string_view key, utils::Time def) const {
  return valAsDateTime(ValueByName(key).val(), def);
}
utils::Time SuperValue::DateTimeByPath(std::string_view path, utils::Time def) const {
  return valAsDateTime(innerFindByPath(path), def);
}
utils::Time SuperValue::AsDateTimeByIndex(int i, utils::Time def) const {
  return valAsDateTime(ValueByIndex(i).val(), def);
}

// ---- the handle's own node ----

std::string SuperValue::String() const { return val_ ? val_->String() : std::string(); }
int32_t SuperValue::Int() const { return val_ ? Cut32(val_.get()) : 0; }
int64_t SuperValue::Int64() const { return val_ ? val_->Int() : 0; }
bool SuperValue::Bool() const { return val_ && val_->Bool(); }
double SuperValue::Float64() const { return val_ ? val_->Double() : 0; }
float SuperValue::Float32() const { return val_ ? val_->Float() : 0; }
utils::Time SuperValue::DateTime() const { return valAsDateTime(val_.get(), utils::ZeroTime); }
utils::Variant SuperValue::Variant() const { return qjvalueToVar(val_.get()); }
std::string SuperValue::KeyNameByIndex(int i) const { return val_ ? std::string(val_->KeyNameByIndex(i)) : std::string(); }

utils::Variant SuperValue::VarByName(std::string_view key) const { return qjvalueToVar(ValueByName(key).val()); }
utils::Variant SuperValue::VarByPath(std::string_view path) const { return qjvalueToVar(innerFindByPath(path)); }
utils::Variant SuperValue::VarByIdx(int i) const { return qjvalueToVar(ValueByIndex(i).val()); }

// ---- callback readers ----

bool SuperValue::CheckStrFunc(std::string_view path, const std::function<void(std::string_view)>& fn) const {
  const std::string s = ReadString(innerFindByPath(path), {});
  if (s.empty()) return false;
  fn(s);
  return true;
}

bool SuperValue::CheckExistsStrFunc(std::string_view path, const std::function<void(std::string_view)>& fn) const {
  QjValue* n = innerFindByPath(path);
  if (n == nullptr) return false;
  fn(n->String());
  return true;
}

bool SuperValue::CheckExistsIntFunc(std::string_view path, const std::function<void(int64_t)>& fn) const {
  QjValue* n = innerFindByPath(path);
  if (n == nullptr) return false;
  fn(n->Int());
  return true;
}

bool SuperValue::CheckFunc(std::string_view path, const std::function<void(const utils::Variant&)>& fn) const {
  QjValue* n = innerFindByPath(path);
  if (n == nullptr) return false;
  fn(qjvalueToVar(n));
  return true;
}

}  // namespace wrapper
