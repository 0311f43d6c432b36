// Name lists of the record mapper: ignore lists and field lists are texts of names each followed
// by ";". A name is in such a list when the list is longer than one character (";" alone names
// nothing) and holds the name followed by ";" anywhere: a plain substring test, so the list
// "userid;" also holds "id". Callers rely on that test as it is.
#pragma once

#include <string>
#include <string_view>

namespace PrjDBUtils {

bool ListHoldsName(std::string_view list, std::string_view name);

// The list with a final ";" added when it is not empty and lacks one.
std::string WithFinalSemicolon(std::string list);

// The field list of a mapper: empty for an empty list (no restriction); otherwise the list and
// the key field list, each ended by ";", so that key fields are always writable.
std::string FieldListWithKeys(std::string_view fields, std::string_view keyFields);

}  // namespace PrjDBUtils
