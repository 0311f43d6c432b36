// Name lists of the record mapper: ignore lists and field lists are texts of names each followed
// by ";" (or separated by ","). Whether a list holds a name is dbutils::NameListHolds.
#pragma once

#include <string>
#include <string_view>

namespace PrjDBUtils {

// The list with a final ";" added when it is not empty and lacks one.
std::string WithFinalSemicolon(std::string list);

// The field list of a mapper: empty for an empty list (no restriction); otherwise the list and
// the key field list, each ended by ";", so that key fields are always writable.
std::string FieldListWithKeys(std::string_view fields, std::string_view keyFields);

}  // namespace PrjDBUtils
