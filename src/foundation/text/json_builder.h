// JSONBuilder writes small JSON objects straight into a BytesBuilder, without a value tree:
// status texts, HTTP and WebSocket replies, published messages. It writes exactly what it is
// told: keys are copied unchanged (callers pass fixed ASCII keys), values are rendered by
// ToJSONValString, and the caller places braces and commas between separate calls itself.
//
// ToJSONValString, by the kind of the value:
//   empty                      null
//   boolean                    true / false
//   float, double              "%f" (six digits after the point); NaN and infinities: null
//   every integer kind         decimal
//   time                       "" for the zero time, else "2021-03-04 05:06:07" in its own zone
//   text                       EscapeJsonStrSimple of it, in double quotes
//   anything else              its own text form (IStringer, an error's text, a tree handle's
//                              text) or its default "%v" form, escaped, in double quotes
// so that the output is valid JSON for every value.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "foundation/text/bytes_builder.h"
#include "foundation/variant/variant.h"

namespace utils {

std::string ToJSONValString(const Variant& v);

class JSONBuilder {
 public:
  JSONBuilder() = default;

  // "key":<ToJSONValString(value)>; no comma.
  JSONBuilder& Add(std::string_view key, const Variant& value);
  // "key":"<EscapeJsonStr(value)>"; no comma.
  JSONBuilder& AddEscapeStr(std::string_view key, std::string_view value);

  // Members for the pairs (key, value) whose key is a text, separated by commas, without braces;
  // pairs with another key are skipped and count for no comma. An odd number of values is a
  // programming error: std::invalid_argument "kv Pairs 长度必须是双数", before anything is
  // written (the variadic forms refuse it at compile time).
  JSONBuilder& AddValueList(std::span<const Variant> kv);
  template <class... Args>
  JSONBuilder& AddValues(const Args&... kv) {
    static_assert(sizeof...(Args) % 2 == 0, "kv Pairs 长度必须是双数");
    const Variant list[] = {Variant(), Variant(kv)...};  // leading empty slot allows zero arguments
    return AddValueList(std::span<const Variant>(list).subspan(1));
  }
  // '{', AddValues, '}'.
  JSONBuilder& AddObjectList(std::span<const Variant> kv);
  template <class... Args>
  JSONBuilder& AddObject(const Args&... kv) {
    static_assert(sizeof...(Args) % 2 == 0, "kv Pairs 长度必须是双数");
    const Variant list[] = {Variant(), Variant(kv)...};
    return AddObjectList(std::span<const Variant>(list).subspan(1));
  }

  // Raw text (braces, commas) appended as it is.
  JSONBuilder& AppendStr(std::string_view s) {
    sb_.AppendStr(s);
    return *this;
  }
  JSONBuilder& WriteByte(char c) {
    sb_.WriteByte(static_cast<uint8_t>(c));
    return *this;
  }

  std::span<const uint8_t> Bytes() const { return sb_.Bytes(); }
  std::string String() const { return sb_.String(); }
  size_t Length() const { return sb_.Len(); }

  // A text comes back escaped (EscapeJsonStr, EscapeJsonStrSimple); any other value unchanged.
  static Variant EscapeVal(const Variant& v);
  static Variant EscapeSimpleVal(const Variant& v);

 private:
  BytesBuilder sb_;
  [[maybe_unused]] int64_t cnt_ = 0;  // kept for the record layout; no operation uses it
};

// The text of a fresh builder after AddObject(kv...).
std::string BuildJSONStringList(std::span<const Variant> kv);
template <class... Args>
std::string BuildJSONString(const Args&... kv) {
  static_assert(sizeof...(Args) % 2 == 0, "kv Pairs 长度必须是双数");
  const Variant list[] = {Variant(), Variant(kv)...};
  return BuildJSONStringList(std::span<const Variant>(list).subspan(1));
}

}  // namespace utils
