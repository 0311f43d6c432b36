// Base64 of RFC 4648 with the standard alphabet (A-Z a-z 0-9 + /) and '=' padding.
//
// The decoder reads padded text in groups of four characters; carriage returns and line feeds
// anywhere in the text are skipped. Any other character outside the alphabet, a missing or
// misplaced '=', or text after the padding is refused with the error
// "illegal base64 data at input byte N" (N the offset in the text). Unused low bits of the last
// character are not checked.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "foundation/core/error.h"
#include "foundation/variant/variant.h"

namespace utils {

std::string Base64Encode(std::span<const uint8_t> bytes);
// The decoded bytes, or an error and no bytes.
Result<Bytes> Base64Decode(std::string_view text);

}  // namespace utils
