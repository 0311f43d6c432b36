#include "wrapper/path_parts.h"

namespace wrapper {
namespace {

std::vector<std::string_view> SplitAt(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    const size_t at = s.find(sep);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

}  // namespace

std::vector<std::string_view> SplitPath(std::string_view path) { return SplitAt(path, '.'); }

std::vector<std::string_view> SplitFieldList(std::string_view list) {
  if (!list.empty() && list.back() == ';') list.remove_suffix(1);
  return SplitAt(list, ';');
}

}  // namespace wrapper
