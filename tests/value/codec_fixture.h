// Helpers of the binary codec tests: bytes written as spaced hex text, and a fresh document root.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "foundation/text/hex.h"
#include "value/value_cache.h"

namespace qjsvalue::testing {

inline utils::Bytes Hex(std::string_view spaced) { return utils::HexStrToBuf(spaced); }
// Upper-case hex without separators, for comparing bytes with readable failure output.
inline std::string HexOf(std::span<const uint8_t> bytes) { return utils::Binary2Hex(bytes); }
inline std::string HexOf(std::string_view spaced) { return HexOf(Hex(spaced)); }

// The root of a new document (it owns its arena), holding a node of the kind.
inline ValueRef NewDoc(ValueType kind = KindNull) { return NodeFrom(nullptr, kind); }

}  // namespace qjsvalue::testing
