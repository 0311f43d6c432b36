// Conversions of a dynamic value to a boolean, an integer, a float, a text or a time, each with
// the caller's default for whatever cannot be converted; the record-field operations by name and
// tag; and VarList. None of the conversions fails.
//
// Floats become integers by rounding half away from zero; values beyond the target's range
// saturate and NaN gives the default. Unsigned integers, lists, maps, references and errors give
// the default.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/variant/date_time.h"
#include "foundation/variant/field_table.h"
#include "foundation/variant/variant.h"

namespace utils {

bool GetBoolValue(const Variant& v, bool def);
int32_t GetInt32Value(const Variant& v, int32_t def);
int64_t GetInt64Value(const Variant& v, int64_t def);
double GetFloat64Value(const Variant& v, double def);
std::string GetStrValue(const Variant& v, std::string_view def);
Time GetDateTimeValue(const Variant& v, Time def);

// The truth words of configuration and requests: "true", "TRUE", "1", "YES", "yes", "是".
bool IsTruthWord(std::string_view s);

// A decimal floating-point text (sign, digits, fraction, exponent; "inf", "infinity", "nan" in
// any case); nothing when the text is not such a number or lies beyond the double range.
std::optional<double> ParseFloat64(std::string_view s);

// Rounds half away from zero and saturates into T; nothing for NaN.
template <class T>
std::optional<T> RoundToInt(double d);

// Name of the first field (declaration order) whose tag value under key is not empty and
// equals one of accepted; "" when none or when obj is not a record reference.
std::string GetObjectFieldNameByTag(const Variant& obj, std::string_view key,
                                    std::initializer_list<std::string_view> accepted);
Variant GetObjectVal(const Variant& obj, std::string_view field, const Variant& def);
Error SetObjectVal(const Variant& obj, std::string_view field, const Variant& value);

// A list of dynamic values filled by a producer.
struct VarList {
  VariantList lst;
  VarList& RandVars(int count, const std::function<Variant(int)>& make);
};

}  // namespace utils
