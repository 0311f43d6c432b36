// The BSON codec of the value tree.
//
// Reading a document: embedded documents become objects, arrays arrays (keys must be decimal
// positions), double kind 6, string kind 2, int32 and int64 kind 4, timestamp kind 4 marked 17
// (its eight bytes as the integer), UTC date-time kind 7, boolean kind 11 or 12, ObjectId kind 8
// marked 7, Decimal128 kind 8 marked 19, old binary (subtype 2) kind 8, any other binary kind 9
// marked 5 holding the subtype and the data; undefined, null, min key and max key a null member.
// Regular expressions, DB pointers, JavaScript code, symbols and code with scope are skipped by
// their layout and leave a null member; any other element type is refused, so nothing that
// follows is misread. A key that occurs twice reuses its member: scalars are read again, two
// documents or arrays merged. Keys are plain text (a backslash in one stays as it is).
//
// Every length is checked against the bytes left in the enclosing document (signed sizes; an
// embedded document or array must declare at least 5 bytes and fit), and documents nested deeper
// than 512 are refused with "Bson嵌套层数超过512"; the reader keeps its own stack.
//
// Writing: objects as documents, arrays as documents keyed 0, 1, 2 ...; every other node as its
// element value alone. Integers in int32 when they fit, else int64; floats as doubles; NaN and
// Inf nodes as double NaN and +Inf; ObjectId and Decimal128 always 12 and 16 bytes (zero-padded);
// a key is written up to a zero byte it may hold (keys end at the first zero byte in BSON);
// containers deeper than 512 below the node written as null elements.
#pragma once

#include <cstdint>
#include <span>

#include "foundation/core/error.h"
#include "foundation/variant/variant.h"
#include "value/value_cache.h"

namespace qjsvalue {

inline constexpr int kMaxBsonDepth = 512;
inline constexpr uint8_t ExtBsonBinary = 5;
inline constexpr uint8_t ExtBsonTimestamp = 17;

struct BsonResult {
  int32_t size = 0;  // the declared size
  size_t pos = 0;    // where reading stopped
  utils::Error err;
};

// Reads the document at the start of input into target (members by SetKeyCached, so an array
// target takes decimal keys as positions); new nodes come from arena (null: target's own arena).
BsonResult parseBsonDocument(std::span<const uint8_t> input, ValueCache* arena, bool share, QjValue* target);

void writeObjBsonValue(QjValue* node, utils::Bytes& dst);
void writeArrayBsonValue(QjValue* node, utils::Bytes& dst);
void writeSimpleBsonValue(QjValue* node, utils::Bytes& dst);
void writeBsonElementType(QjValue* node, utils::Bytes& dst);  // node may be null
void putLittI64(uint64_t v, utils::Bytes& dst);

}  // namespace qjsvalue
