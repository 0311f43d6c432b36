// The MessagePack codec of the value tree.
//
// Reading: nil, true and false become the shared nodes (an ordinary node of kind 10 to 12 when
// read into a given node); every integer family becomes kind 4, except a uint 64 beyond the
// signed 64-bit range, which becomes a float 64 node (as JSON reads such integers); float 32 kind 5, float 64 kind 6; str kind 2 (never a raw
// string); bin kind 8; a timestamp (extension -1 as fixext 4, fixext 8 or the 12-byte ext 8) a
// date-time node of the instant in the local zone; any other extension kind 9 holding the type
// byte and the data. Map keys must be texts: the first key must have a str code, later ones may be
// str or bin; a repeated key replaces the earlier member's value in its place (found through an
// index of the keys, so a map is read in time linear in its size). Only the first
// value of the input is read.
//
// Every length is checked against the bytes left before anything is taken; containers nested
// deeper than 512 are refused with "MsgPack嵌套层数超过512" (the reader keeps its own stack, so
// nesting never costs thread stack). An ext 8 of type -1 whose length is not 12 stays an
// extension node.
//
// Writing: the smallest integer form (unsigned families from 0 up), fixstr/str 8/16/32, bin
// 8/16/32, fixext/ext 8/16/32, fixmap/map 16/32 and fixarray/array 16/32; date-times as the
// shortest timestamp form; NaN and Inf nodes as float 64 NaN and +Inf; an extension without even
// a type byte as ext 8 of length 0 and type 0; an extension of type -1 with 4, 8 or 12 data
// bytes in the ext 16 form, which no reader takes for a timestamp. Containers deeper than 512 below the node written
// (only setters build them) are written as nil, so every header still counts its entries.
#pragma once

#include <cstdint>
#include <span>

#include "foundation/core/error.h"
#include "foundation/variant/variant.h"
#include "value/value_cache.h"

namespace qjsvalue {

// A MessagePack type byte and the families it belongs to.
struct MsgPackCode {
  uint8_t code;

  constexpr bool IsFixedNum() const { return code <= 0x7F || code >= 0xE0; }
  constexpr bool IsInt() const { return IsFixedNum() || (code >= 0xCC && code <= 0xD3); }
  constexpr bool IsFixedStr() const { return code >= 0xA0 && code <= 0xBF; }
  constexpr bool IsStr() const { return IsFixedStr() || (code >= 0xD9 && code <= 0xDB); }
  constexpr bool IsBin() const { return code >= 0xC4 && code <= 0xC6; }
  constexpr bool IsArray() const { return (code >= 0x90 && code <= 0x9F) || code == 0xDC || code == 0xDD; }
  constexpr bool IsMap() const { return (code >= 0x80 && code <= 0x8F) || code == 0xDE || code == 0xDF; }
  constexpr bool IsExt() const { return (code >= 0xC7 && code <= 0xC9) || (code >= 0xD4 && code <= 0xD8); }
  constexpr bool IsTime(uint8_t ext_type) const {
    return ext_type == 0xFF && (code == 0xD6 || code == 0xD7 || code == 0xC7);
  }
};

inline constexpr int kMaxMsgPackDepth = 512;

struct MsgPackResult {
  ValueRef value;                // empty after an error (parseMsgPackValue only)
  std::span<const uint8_t> rest;  // the input after the value read
  utils::Error err;
};

// A new node from the arena (no arena: a fresh one that the node owns). With share the texts and
// bytes refer into a copy of the input kept by the arena.
MsgPackResult parseMsgPackValue(std::span<const uint8_t> input, ValueCache* arena, bool share);
// Reads the first value into target, which takes its kind; nodes below come from target's arena.
MsgPackResult parseMsgPack2Value(std::span<const uint8_t> input, QjValue* target, bool share);

void Value2MsgPack(QjValue* node, utils::Bytes& dst);  // node may be null (written as nil)
void writeInt(int64_t v, utils::Bytes& dst);
void writeExtCode(size_t data_len, utils::Bytes& dst);  // the header up to the length

}  // namespace qjsvalue
