#include "foundation/text/json_builder.h"

#include <cmath>
#include <stdexcept>

#include "foundation/text/date_helpers.h"
#include "foundation/text/escape.h"
#include "foundation/text/stringer.h"
#include "foundation/variant/sprintf.h"

namespace utils {
namespace {

std::string Quoted(std::string_view escaped) {
  std::string out;
  out.reserve(escaped.size() + 2);
  out += '"';
  out += escaped;
  out += '"';
  return out;
}

// The value's own text form, else its default text form.
std::string TextForm(const Variant& v) {
  if (const ObjectRef* o = v.Get<ObjectRef>()) {
    if (const IStringer* s = As<IStringer>(*o)) return s->String();
  }
  return v.String();
}

}  // namespace

std::string ToJSONValString(const Variant& v) {
  using K = Variant::Kind;
  switch (v.kind()) {
    case K::None:
      return "null";
    case K::Bool:
      return *v.Get<bool>() ? "true" : "false";
    case K::Float32:
    case K::Float64: {
      const double d = v.AsDouble();
      // JSON has no NaN or infinity.
      if (!std::isfinite(d)) return "null";
      return Sprintf("%f", v);
    }
    case K::Int8:
    case K::Int16:
    case K::Int32:
    case K::Int64:
    case K::UInt8:
    case K::UInt16:
    case K::UInt32:
    case K::UInt64:
      return Sprintf("%d", v);
    case K::Time:
      return Quoted(DateTimeString2(*v.Get<Time>()));
    case K::String:
      return Quoted(EscapeJsonStrSimple(*v.Get<std::string>()));
    default:
      // Escaped although the text is a value's own form: a quote in it would end the string.
      return Quoted(EscapeJsonStrSimple(TextForm(v)));
  }
}

JSONBuilder& JSONBuilder::Add(std::string_view key, const Variant& value) {
  sb_.WriteByte('"');
  sb_.AppendStr(key);
  sb_.AppendStr("\":");
  sb_.AppendStr(ToJSONValString(value));
  return *this;
}

JSONBuilder& JSONBuilder::AddEscapeStr(std::string_view key, std::string_view value) {
  sb_.WriteByte('"');
  sb_.AppendStr(key);
  sb_.AppendStr("\":\"");
  sb_.AppendStr(EscapeJsonStr(value));
  sb_.WriteByte('"');
  return *this;
}

JSONBuilder& JSONBuilder::AddValueList(std::span<const Variant> kv) {
  if (kv.size() % 2 != 0) throw std::invalid_argument("kv Pairs 长度必须是双数");
  bool first = true;
  for (size_t i = 0; i < kv.size(); i += 2) {
    const std::string* key = kv[i].Get<std::string>();
    if (key == nullptr) continue;
    if (!first) sb_.WriteByte(',');
    first = false;
    Add(*key, kv[i + 1]);
  }
  return *this;
}

JSONBuilder& JSONBuilder::AddObjectList(std::span<const Variant> kv) {
  if (kv.size() % 2 != 0) throw std::invalid_argument("kv Pairs 长度必须是双数");
  sb_.WriteByte('{');
  AddValueList(kv);
  sb_.WriteByte('}');
  return *this;
}

Variant JSONBuilder::EscapeVal(const Variant& v) {
  if (const std::string* s = v.Get<std::string>()) return Variant(EscapeJsonStr(*s));
  return v;
}

Variant JSONBuilder::EscapeSimpleVal(const Variant& v) {
  if (const std::string* s = v.Get<std::string>()) return Variant(EscapeJsonStrSimple(*s));
  return v;
}

std::string BuildJSONStringList(std::span<const Variant> kv) {
  JSONBuilder b;
  b.AddObjectList(kv);
  return b.String();
}

}  // namespace utils
