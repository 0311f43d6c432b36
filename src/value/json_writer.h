// The writers of the host's JSON dialect: Value2Json writes compact text on one line,
// formatValue indented text (CR LF line ends, two blanks per level, no blank after a colon).
// Both append to dst and never fail.
//
// Escape styles, for string values and for keys once an object's keys are unescaped:
//   EscapeNone   texts as held, unescaped (keys are unescaped first); valid JSON only for texts
//                without quotes, backslashes and control characters;
//   EscapeAscii  JSON escapes, every character above 0x7F as \uXXXX (surrogate pairs above U+FFFF);
//   EscapeUtf8   JSON escapes, UTF-8 kept.
// Raw strings (in every style) and keys still in their read form are written as read when they
// are valid JSON string text, so a document read and written back keeps its texts byte for byte;
// those that are not (raw control characters, escapes JSON lacks, invalid UTF-8, which the
// reader keeps) are re-escaped so that they read back as the same text (AppendJsonStringText),
// with EscapeAscii every character above 0x7F of such a text as an escape.
//
// The text is always valid JSON for other programs (with the caveat of EscapeNone above):
// Numbers: integers in decimal; floats in the shortest positional text that reads back as the
// same double (0.1 held in 32 bits is 0.10000000149011612; -0.0 as -0.0), but a number read from
// JSON whose text the reader kept (QjValue::ReadNumberText: every number the double does not keep,
// and others of more than 15 significant digits where keeping them cost no copy) as the text it
// came in when that text is JSON and the number finite; null for NaN and the infinities, as for
// NaN and Inf nodes.
// Dates: "/Date(ms)/" (whole seconds times 1000, read back as the same instant) or
// "YYYY-MM-DD hh:mi:ss" in local time.
// Binary nodes: {"$oid":"HEX"} (object id), {"Decimal128":"HEX"} or the string "Bin(HEX)",
// showing at most 12 (16 for a Decimal128) bytes; extension nodes like binary nodes of their
// data. Containers nested deeper than 512 levels below the node written (only setters can
// build them) are written as null instead of exhausting the stack.
#pragma once

#include <cstdint>
#include <string>

#include "value/qj_value.h"

namespace qjsvalue {

using JsonEscapeStyle = uint8_t;
inline constexpr JsonEscapeStyle EscapeNone = 0;
inline constexpr JsonEscapeStyle EscapeAscii = 1;
inline constexpr JsonEscapeStyle EscapeUtf8 = 2;

void Value2Json(QjValue* node, JsonEscapeStyle style, bool slash_dates, std::string& dst);
void formatValue(QjValue* node, JsonEscapeStyle style, bool slash_dates, std::string& dst, int depth);

// Pieces the node's text forms share with the writers.
void AppendDouble(std::string& dst, double v);
void AppendBinaryText(const QjValue& node, std::string& dst);  // the indented writer's form
void AppendLocalDateText(std::string& dst, double day_count);  // YYYY-MM-DD hh:mi:ss

}  // namespace qjsvalue
