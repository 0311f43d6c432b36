// Values of resource parameters: where they come from (a getter asked by name) and the text a
// value stands for when it fills a marker or is checked.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/variant/variant.h"
#include "wrapper/super_value.h"

namespace PrjHttpServ {

// Asks a request for the value of a variable; nothing when it has none. An empty getter has
// no values at all.
using ParamValueGetter = std::function<std::optional<utils::Variant>(std::string_view name)>;
// The hooks of request records and mappers answer (found, value).
using ParamPairFn = std::function<std::pair<bool, utils::Variant>(std::string_view name)>;
// A hook as a getter; an empty hook gives an empty getter.
ParamValueGetter GetterOf(const ParamPairFn& fn);

// The text of a value-tree value: a text unchanged, a number in decimal, an array or object its
// compact JSON text (UTF-8 kept, dates as local date-time texts), anything else as
// SuperValue::String gives it (the empty handle gives the empty text). Compact, because the
// value comes from a request: indented, a deeply nested array would grow by its depth's
// indentation on every element (200 KB of "[[[...0,0,...]]]" to 100 MB).
std::string ParamText(const wrapper::SuperValue& value);
// The text of a plain value: a value tree as above, others as GetStrValue gives them (integers
// in decimal, floats with six decimals, none the empty text).
std::string ParamText(const utils::Variant& value);

// ParamText of value for a console or log line: its secrets masked, then at most max_bytes, cut
// at a character and marked with "..." when cut (utils::MaskedExcerptWithin).
std::string ParamExcerpt(const wrapper::SuperValue& value, size_t max_bytes);

}  // namespace PrjHttpServ
