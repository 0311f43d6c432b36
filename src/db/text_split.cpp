#include "db/text_split.h"

namespace dbutils {

std::vector<std::string> SplitAll(std::string_view text, std::string_view sep) {
  if (sep.empty()) return {std::string(text)};
  std::vector<std::string> out;
  size_t begin = 0;
  for (size_t at = text.find(sep); at != std::string_view::npos; at = text.find(sep, begin)) {
    out.emplace_back(text.substr(begin, at - begin));
    begin = at + sep.size();
  }
  out.emplace_back(text.substr(begin));
  return out;
}

}  // namespace dbutils
