// The scalars of the YAML subset reader: resolving a plain scalar as YAML 1.1 does (null,
// booleans, integers and floats, else text) and decoding quoted scalars. Internal to the reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qjsvalue::yaml {

enum class PlainKind { kNull, kTrue, kFalse, kNumber, kInteger, kText };

struct Resolved {
  PlainKind kind = PlainKind::kText;
  double number = 0;    // kNumber: integers too, as 64-bit floats
  int64_t integer = 0;  // kInteger: an integer from 2^53 up that fits 64 bits, which a double may change
};

// What a plain scalar stands for (the text itself when it is no null, boolean or number).
Resolved ResolvePlain(std::string_view s);

// The position of the quote that closes a quoted scalar of the quote character in s, looking from
// from on (a '' pair in single quotes and a backslash escape in double quotes are no close); npos
// when there is none.
size_t ClosingQuote(std::string_view s, char quote, size_t from);

// Decodes the quoted scalar that begins s (s[0] is ' or "); false when it does not close on s or
// holds an escape YAML does not know. end: the position after the closing quote.
bool DecodeQuoted(std::string_view s, std::string& out, size_t& end);

}  // namespace qjsvalue::yaml
