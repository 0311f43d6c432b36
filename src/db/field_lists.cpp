#include "db/field_lists.h"

namespace PrjDBUtils {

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
