// Field tables: the run-time description of a record type's fields, in declaration order, with
// each field's name, tag text, visibility and a getter and setter over Variants. A record type
// declares its table once, next to the type:
//
//   struct Station { std::string name; int32_t port = 0; double lat = 0; };
//   PLG_RECORD(Station,
//              PLG_FIELD(Station, name, R"(json:"name" db:"name")"),
//              PLG_FIELD(Station, port, R"(json:"port")"),
//              PLG_HIDDEN_FIELD(Station, lat));
//
// MakeRecordRef(std::shared_ptr<Station>) then carries a reference to it in a Variant. A tag text
// holds entries key:"value" separated by blanks; TagLookup finds the first entry of a key.
//
// Field values convert to Variants as follows: bool, integers, floats, std::string, Bytes, Time,
// Variant itself (a slot), std::vector<T> (a list), std::map<std::string, T> (a map), a record with
// a table (a reference to a copy) and std::shared_ptr<record> (a reference to the same record).
// Setting accepts a Variant of the field's own kind; numeric fields also take other numbers.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/variant/variant.h"

namespace utils {

struct FieldInfo {
  std::string_view name;
  std::string_view tag;
  bool exported = true;  // false for fields hidden from the record's users
  Variant (*get)(const void* record) = nullptr;
  bool (*set)(void* record, const Variant& value) = nullptr;  // false when the kind does not fit
};

struct RecordType {
  std::string_view name;
  std::span<const FieldInfo> fields;
};

// The value of the first entry of key in a tag text, or nothing.
std::optional<std::string_view> TagLookup(std::string_view tag, std::string_view key);

// Found by argument-dependent lookup for types declared with PLG_RECORD.
template <class T>
concept HasFieldTable = requires(const T* p) {
  { PlgRecordTypeOf(p) } -> std::same_as<const RecordType&>;
};

template <class T>
  requires HasFieldTable<T>
const RecordType& RecordTypeOf() {
  return PlgRecordTypeOf(static_cast<const T*>(nullptr));
}

template <class T>
  requires HasFieldTable<T>
RecordRef MakeRecordRef(std::shared_ptr<T> record) {
  return RecordRef{std::static_pointer_cast<void>(std::move(record)), &RecordTypeOf<T>()};
}

namespace field_internal {

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsStringMap : std::false_type {};
template <class T>
struct IsStringMap<std::map<std::string, T>> : std::true_type {};
template <class T>
struct IsSharedPtr : std::false_type {};
template <class T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};

template <class T>
Variant ToVariant(const T& v) {
  if constexpr (std::is_same_v<T, Variant>) {
    return v;
  } else if constexpr (std::is_same_v<T, Bytes>) {
    return Variant(v);
  } else if constexpr (IsVector<T>::value) {
    VariantList out;
    out.reserve(v.size());
    for (const auto& e : v) out.push_back(ToVariant(e));
    return Variant(std::move(out));
  } else if constexpr (IsStringMap<T>::value) {
    VariantMap out;
    for (const auto& [k, e] : v) out.emplace(k, ToVariant(e));
    return Variant(std::move(out));
  } else if constexpr (IsSharedPtr<T>::value) {
    using Pointee = typename T::element_type;
    if constexpr (HasFieldTable<Pointee>) {
      return Variant(MakeRecordRef(v));
    } else {
      return Variant(v);
    }
  } else if constexpr (HasFieldTable<T>) {
    return Variant(MakeRecordRef(std::make_shared<T>(v)));
  } else {
    return Variant(v);
  }
}

template <class T>
bool FromVariant(const Variant& in, T& out) {
  if constexpr (std::is_same_v<T, Variant>) {
    out = in;
    return true;
  } else if constexpr (std::is_same_v<T, bool>) {
    if (auto* b = in.Get<bool>()) return out = *b, true;
    return false;
  } else if constexpr (std::is_arithmetic_v<T>) {
    if (in.IsSignedInt()) return out = static_cast<T>(in.AsInt64()), true;
    if (in.IsUnsignedInt()) return out = static_cast<T>(in.AsUInt64()), true;
    if (in.IsFloat() && std::is_floating_point_v<T>) return out = static_cast<T>(in.AsDouble()), true;
    return false;
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (auto* s = in.Get<std::string>()) return out = *s, true;
    if (auto* b = in.Get<Bytes>()) return out.assign(b->begin(), b->end()), true;
    return false;
  } else if constexpr (std::is_same_v<T, Bytes> || std::is_same_v<T, Time>) {
    if (auto* v = in.Get<T>()) return out = *v, true;
    return false;
  } else {
    return false;
  }
}

}  // namespace field_internal
}  // namespace utils

#define PLG_FIELD_IMPL(Type, member, tagtext, visible)                                             \
  ::utils::FieldInfo {                                                                             \
    #member, tagtext, visible,                                                                     \
        [](const void* r) {                                                                        \
          return ::utils::field_internal::ToVariant(static_cast<const Type*>(r)->member);          \
        },                                                                                         \
        [](void* r, const ::utils::Variant& v) {                                                   \
          return ::utils::field_internal::FromVariant(v, static_cast<Type*>(r)->member);           \
        }                                                                                          \
  }
#define PLG_FIELD(Type, member, tagtext) PLG_FIELD_IMPL(Type, member, tagtext, true)
#define PLG_HIDDEN_FIELD(Type, member) PLG_FIELD_IMPL(Type, member, "", false)

#define PLG_RECORD(Type, ...)                                                                      \
  inline const ::utils::RecordType& PlgRecordTypeOf(const Type*) {                                 \
    static const ::utils::FieldInfo kFields[] = {__VA_ARGS__};                                     \
    static const ::utils::RecordType kType{#Type, kFields};                                        \
    return kType;                                                                                  \
  }
