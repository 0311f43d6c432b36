#include "foundation/variant/field_table.h"

namespace utils {

std::optional<std::string_view> TagLookup(std::string_view tag, std::string_view key) {
  size_t i = 0;
  while (i < tag.size()) {
    while (i < tag.size() && tag[i] == ' ') ++i;
    const size_t name_start = i;
    while (i < tag.size() && tag[i] != ':' && tag[i] != ' ' && tag[i] != '"') ++i;
    if (i + 1 >= tag.size() || tag[i] != ':' || tag[i + 1] != '"') return std::nullopt;
    const std::string_view name = tag.substr(name_start, i - name_start);
    i += 2;
    const size_t value_start = i;
    while (i < tag.size() && tag[i] != '"') ++i;
    if (i >= tag.size()) return std::nullopt;
    const std::string_view value = tag.substr(value_start, i - value_start);
    ++i;
    if (name == key) return value;
  }
  return std::nullopt;
}

}  // namespace utils
