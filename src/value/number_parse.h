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
// The Try forms answer only whether the text is a number. ReadJsonNumber reads the common
// number tokens of the JSON reader in one pass.
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/core/error.h"

namespace QjCommonLib {

utils::Result<int64_t> ParseInt64(std::string_view s);
utils::Result<double> ParseFloat(std::string_view s);
double StrToFloatDef(std::string_view s, double def);

bool TryParseInt64(std::string_view s, int64_t& out);
bool TryParseFloat(std::string_view s, double& out);

// Whether d, read from the decimal number token (ParseFloat's syntax), keeps the token's number,
// so that the token's text carries nothing the double does not. The rule is of values, not of
// spellings: d keeps the number when the shortest text that reads back as d has the token's value,
// and d is in range: zero only for a zero token, otherwise normal (not infinite, not subnormal).
// So "0.1", "0.100" and "1e-1" are kept by the double 0.1, and "0.10000000000000001", which
// reads as the same double, is not: it is another number. A token of 15 significant digits or
// fewer is always kept by a normal double; one of more than 17 never (no shortest text is that
// long); for 16 and 17 digits the neighbouring numbers of one digit less and of as many digits
// decide, with to_chars' shortest form where two of as many digits read back as d.
bool DoubleKeepsNumber(std::string_view token, double d);

// Whether text is a number as JSON writes it: an optional minus, 0 or digits without a leading
// zero, an optional point with at least one digit, an optional exponent (e or E, an optional
// sign, digits). The reader's dialect accepts more (a plus sign, leading zeros, ".5").
bool IsJsonNumberText(std::string_view text);

// A number token of the JSON reader at p: an optional minus, digits, an optional point with at
// least one digit, an optional exponent (e or E, an optional sign, digits), 19 digits at most,
// ended by the end or a byte that cannot continue a number token (none of 0-9 . + - e E). Gives
// the same as TryParseInt64 of the token when it has neither point nor exponent (and 18 digits
// at most), else as TryParseFloat; false for any other token, which the caller reads with those.
struct JsonNumber {
  const char* end;  // after the token
  bool integer;
  int64_t i;
  double d;
  // A decimal of 15 significant digits or fewer that d keeps, so that DoubleKeepsNumber holds
  // without more work; false: ask it.
  bool short_kept;
};
//   bool ReadJsonNumber(const char* p, const char* end, JsonNumber& out);
// is defined inline in number_parse_json.h, included below.

}  // namespace QjCommonLib

#include "value/number_parse_json.h"
