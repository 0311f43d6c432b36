// Conversions between value-tree nodes and host values for SuperValue: a node as a host value,
// a node compared with a host value, and the date reading of nodes. A null node is allowed
// everywhere and stands for a missing value.
#pragma once

#include "foundation/variant/date_time.h"
#include "foundation/variant/variant.h"
#include "value/qj_value.h"

namespace wrapper {

// Whether the node is a text (escaped or raw as read); n is not null.
inline bool IsTextNode(const qjsvalue::QjValue* n) {
  return n->Type() == qjsvalue::KindString || n->Type() == qjsvalue::KindRawString;
}

// Objects and arrays: their compact JSON (texts as held, dates as local date texts); integers
// int64; floats double; date-times a time; binary the bytes; null and no node none; true and
// false booleans; anything else the node's text.
utils::Variant qjvalueToVar(qjsvalue::QjValue* node);
// Whether the node holds the host value: by the node's truth, double, single or integer for
// booleans and numbers, by time (instant and zone) for times, by text for texts and handles.
bool qjvalueEqV(qjsvalue::QjValue* node, const utils::Variant& v);
// A string node read by the accepted date forms in d's zone, a date-time node's day count; d
// otherwise.
utils::Time qjvalueToDateTime(qjsvalue::QjValue* node, utils::Time d);
// The date reading of the typed getters: no node d; a string as qjvalueToDateTime; an integer as
// Unix seconds in the zone d stands for; any other node its day count.
utils::Time valAsDateTime(qjsvalue::QjValue* node, utils::Time d);

}  // namespace wrapper
