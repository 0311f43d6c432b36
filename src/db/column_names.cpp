#include "db/column_names.h"

#include "foundation/core/utf8.h"
#include "foundation/text/strings.h"

namespace dbutils {

bool SameColumnName(std::string_view a, std::string_view b) {
  if (a == b) return true;
  return utils::ToLower(a) == utils::ToLower(b);
}

bool NameListHolds(std::string_view list, std::string_view name) {
  if (name.empty()) return false;
  size_t begin = 0;
  while (begin <= list.size()) {
    size_t end = list.find_first_of(";,", begin);
    if (end == std::string_view::npos) end = list.size();
    const std::string_view piece = utils::Trim(list.substr(begin, end - begin), " \t\r\n");
    if (!piece.empty() && SameColumnName(piece, name)) return true;
    begin = end + 1;
  }
  return false;
}

}  // namespace dbutils
