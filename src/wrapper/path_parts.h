// Splitting a SuperValue path at every full stop: no escapes, empty parts count (the empty path
// is one empty part, "a..b" is a, "", b).
#pragma once

#include <string_view>
#include <vector>

namespace wrapper {

std::vector<std::string_view> SplitPath(std::string_view path);
// Splits a semicolon list of names; a final semicolon opens no further name, and the empty list
// is one empty name.
std::vector<std::string_view> SplitFieldList(std::string_view list);

}  // namespace wrapper
