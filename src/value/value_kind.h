// The kinds of value-tree nodes. The codes are part of the interface (codecs and callers test
// them), so they are fixed numbers.
#pragma once

#include <cstdint>

namespace qjsvalue {

using ValueType = uint8_t;

inline constexpr ValueType KindObject = 0;     // ordered key/value pairs
inline constexpr ValueType KindArray = 1;      // child nodes
inline constexpr ValueType KindString = 2;     // text, unescaped
inline constexpr ValueType KindRawString = 3;  // text as read from JSON, escapes unresolved
inline constexpr ValueType KindInt = 4;        // signed 64-bit
inline constexpr ValueType KindFloat = 5;      // 32-bit float in the first four scalar bytes
inline constexpr ValueType KindDouble = 6;     // 64-bit float
inline constexpr ValueType KindDateTime = 7;   // TDateTime day count
inline constexpr ValueType KindBinary = 8;     // bytes; ExtType tells the sub-kind
inline constexpr ValueType KindExt = 9;        // first byte the extension type, then the data
inline constexpr ValueType KindNull = 10;
inline constexpr ValueType KindTrue = 11;
inline constexpr ValueType KindFalse = 12;
inline constexpr ValueType KindNaN = 13;
inline constexpr ValueType KindInf = 14;

// Sub-kinds of binary nodes (ExtType) that the writers show in their own forms.
inline constexpr uint8_t ExtObjectId = 7;     // 12 bytes
inline constexpr uint8_t ExtDecimal128 = 19;  // 16 bytes

}  // namespace qjsvalue
