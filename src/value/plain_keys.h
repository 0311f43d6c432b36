// Objects whose keys are plain text (read from MessagePack, BSON or YAML, never escaped). Marking
// their key lists as unescaped keeps a later lookup from resolving a backslash in a key as an
// escape, which would change the key.
#pragma once

#include <string_view>

#include "value/qj_value.h"

namespace qjsvalue {

// Marks an object's keys as plain text; call it while every key it holds is plain. Other kinds:
// nothing.
void MarkPlainKeys(QjValue* n);
// Before SetKeyCached(key, ...) on n: when that call would turn n into an object (n is no object
// and is not an array taking key as a position), does it here and marks the new object.
void ObjectForPlainKey(QjValue* n, std::string_view key);

}  // namespace qjsvalue
