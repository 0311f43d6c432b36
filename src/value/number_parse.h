// Decimal number readers of the value tree. They accept exactly the number forms of the JSON
// dialect and the configuration texts:
//   ParseInt64: an optional leading minus and decimal digits (no plus, nothing after).
//   ParseFloat: an optional minus; digits, an optional fraction (".5" alone is refused, "1." too,
//     "1.e5" is accepted) and an optional exponent; or, after the sign and one optional plus,
//     "inf" or "nan" in any letter case.
// Numbers of up to 18 positions are read on a fast path that allocates nothing; longer ones go
// to a strict, range-tested parser. Out-of-range floats give an infinity without error. Every
// failure carries the texts the rest of the system shows ("cannot parse int64 from %q" ...).
//
// The Try forms answer only whether the text is a number, for the JSON reader's hot path.
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/error.h"

namespace QjCommonLib {

utils::Result<int64_t> ParseInt64(std::string_view s);
utils::Result<double> ParseFloat(std::string_view s);
double StrToFloatDef(std::string_view s, double def);

bool TryParseInt64(std::string_view s, int64_t& out);
bool TryParseFloat(std::string_view s, double& out);

}  // namespace QjCommonLib
