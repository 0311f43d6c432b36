// SuperValue: operations over lists of field names, as configurations give them (key fields,
// fields to drop before a write). Names match member keys whole and as stored.
#include <algorithm>
#include <vector>

#include "foundation/text/date_helpers.h"
#include "foundation/text/strings.h"
#include "wrapper/node_conversions.h"
#include "wrapper/path_parts.h"
#include "wrapper/super_value.h"

namespace wrapper {

bool SuperValue::IfOneOfFieldsIsEmpty(std::string_view list) const {
  // Name by name: every name must be matched by a member, and no matched member may have an
  // empty text (a count of visits would let a duplicate key stand in for a missing name).
  const std::vector<std::string_view> names = SplitFieldList(list);
  std::vector<bool> seen(names.size(), false);
  bool empty_text = false;
  RangeFieldsStrV(list, [&](std::string_view key, std::string_view text) {
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == key) seen[i] = true;
    empty_text = text.empty();
    return !empty_text;
  });
  return empty_text || std::find(seen.begin(), seen.end(), false) != seen.end();
}

bool SuperValue::IfAllFieldsIsEmpty(std::string_view list) const {
  bool filled = false;
  RangeFieldsStrV(list, [&](std::string_view, std::string_view text) {
    filled = !text.empty();
    return !filled;
  });
  return !filled;
}

int SuperValue::CopyFromByFields(const SuperValue& src, std::string_view list) {
  if (!val_ || !src) return 0;
  int count = 0;
  for (std::string_view part : SplitFieldList(list)) {
    if (part.empty()) continue;
    auto [raw_name, alias] = utils::Split2Str(part, "=");
    const size_t first = raw_name.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) continue;
    const std::string name = raw_name.substr(first, raw_name.find_last_not_of(" \t\r\n") - first + 1);
    qjsvalue::QjValue* found = src.val()->ValueByName(alias.empty() ? name : alias);
    if (found == nullptr) continue;
    val_->SetKeyValue(name, found);
    ++count;
  }
  return count;
}

int SuperValue::RemoveFields(std::string_view list) {
  if (list.empty()) return 0;
  int count = 0;
  utils::RangeStringSep2(
      list,
      [&](int, std::string_view piece) {
        if (piece.empty()) return true;
        if (val_) val_->RemoveKey(piece);
        ++count;
        return true;
      },
      U',', U';');
  return count;
}

SuperValue SuperValue::FindByChild(std::string_view path, const utils::Variant& v) const {
  const std::vector<std::string_view> parts = SplitPath(path);
  SuperValue hit;
  Range([&](std::string_view, const SuperValue& child) {
    if (!qjvalueEqV(child ? child.val()->ValueByPath(parts) : nullptr, v)) return true;
    hit = child;
    return false;
  });
  return hit;
}

void SuperValue::ChangeValueAsDateTimeString(std::string_view key) {
  SetKeyValue(key, utils::Variant(utils::DateTimeString2(AsDateTime(key, utils::ZeroTime))));
}

}  // namespace wrapper
