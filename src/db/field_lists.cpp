#include "db/field_lists.h"

namespace PrjDBUtils {

bool ListHoldsName(std::string_view list, std::string_view name) {
  if (list.size() <= 1) return false;
  std::string probe(name);
  probe.push_back(';');
  return list.find(probe) != std::string_view::npos;
}

std::string WithFinalSemicolon(std::string list) {
  if (!list.empty() && list.back() != ';') list.push_back(';');
  return list;
}

std::string FieldListWithKeys(std::string_view fields, std::string_view keyFields) {
  if (fields.empty()) return {};
  std::string out = WithFinalSemicolon(std::string(fields));
  out.append(keyFields);
  return WithFinalSemicolon(std::move(out));
}

}  // namespace PrjDBUtils
