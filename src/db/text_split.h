// Splitting of SQL scripts and name lists: every piece between occurrences of a separator,
// empty pieces included ("a;;b" at ";" gives a, "", b); an empty separator leaves the text
// whole. The whitespace set that batches trim from statements.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dbutils {

inline constexpr std::string_view kSqlBlanks = " \r\n\t";

std::vector<std::string> SplitAll(std::string_view text, std::string_view sep);

}  // namespace dbutils
