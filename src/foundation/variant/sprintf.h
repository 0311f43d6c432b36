// utils::Sprintf: printf-style formatting over dynamic values, with the verbs and forms of the
// system's texts: %v (default form), %s, %q (double-quoted with backslash escapes), %d, %x, %X,
// %o, %b, %c, %U, %t, %f/%F, %e/%E, %g/%G, %p (reference as hexadecimal address), %T (type name)
// and %%; flags - + # 0 and blank, width and precision (also as *). Lists apply the verb to each
// element ("[1 2]"). Misuse shows in the text as %!verb(type=value), %!verb(MISSING),
// %!(EXTRA type=value) and %!(NOVERB).
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "foundation/variant/variant.h"

namespace utils {

std::string SprintfList(std::string_view format, std::span<const Variant> args);
// SprintfList appended to out, for callers that reuse one buffer.
void SprintfAppend(std::string& out, std::string_view format, std::span<const Variant> args);

template <class... Args>
std::string Sprintf(std::string_view format, const Args&... args) {
  const std::array<Variant, sizeof...(Args)> values{Variant(args)...};
  return SprintfList(format, values);
}

// Go's strconv-style quoting: double quotes, \" \\ \a \b \f \n \r \t \v, other control and
// invalid bytes as \xNN, non-printable runes as \uNNNN or \UNNNNNNNN.
std::string Quote(std::string_view s);

// A float as text in the manner of strconv.FormatFloat: fmt 'e', 'E', 'f', 'g' or 'G'; prec -1 for
// the fewest digits that read back as the same value (bits 32 rounds to float first). 'g' with
// prec -1 uses the exponent form when the exponent is below -4 or at least 6. Infinities and NaN
// are "+Inf", "-Inf" and "NaN".
std::string FormatFloat(double v, char fmt, int prec, int bits = 64);

}  // namespace utils
