// SuperValue: walking members and elements.
#include <algorithm>
#include <vector>

#include "wrapper/key_reads.h"
#include "wrapper/path_parts.h"
#include "wrapper/super_value.h"

namespace wrapper {

using qjsvalue::QjValue;

namespace {

// The key of member i as stored ("" for elements) and a handle on its value.
std::pair<std::string_view, SuperValue> Entry(QjValue& n, size_t i) {
  if (n.Type() == qjsvalue::KindObject) return {n.Members()[i].K, SuperValue(n.Members()[i].V)};
  return {{}, SuperValue(n.Elements()[i])};
}

}  // namespace

int SuperValue::Range(const RangeFunc& fn) const {
  if (!val_) return 0;
  if (val_->Type() == qjsvalue::KindObject) key_reads::Note(val_.get(), "*");
  // The count is read again before every step: fn may add or remove members.
  for (size_t i = 0; i < val_->Count(); ++i) {
    auto [key, value] = Entry(*val_, i);
    if (!fn(key, value)) return static_cast<int>(i);
  }
  return static_cast<int>(val_->Count());
}

int SuperValue::RangeFields(std::string_view list, const RangeFunc& fn) const {
  if (!val_ || list.empty()) return 0;
  // Whole names: a member is visited when its key is one of the names, never because the key
  // merely ends one of them ("me" is not in "name;id").
  const std::vector<std::string_view> names = SplitFieldList(list);
  int calls = 0;
  for (size_t i = 0; i < val_->Count(); ++i) {
    auto [key, value] = Entry(*val_, i);
    if (std::find(names.begin(), names.end(), key) == names.end()) continue;
    ++calls;
    if (!fn(key, value)) break;
  }
  return calls;
}

int SuperValue::RangeFieldsStrV(std::string_view list, const RangeStrFunc& fn) const {
  return RangeFields(list, [&](std::string_view key, const SuperValue& v) { return fn(key, v.String()); });
}

void SuperValue::SortAndRange(const SKVFilter& filter, const SKVLess& less, const RangeFunc& fn) const {
  if (!val_) return;
  std::vector<SKV> pairs;
  for (size_t i = 0; i < val_->Count(); ++i) {
    auto [key, value] = Entry(*val_, i);
    if (!filter || filter(key, value)) pairs.push_back(SKV{std::string(key), std::move(value)});
  }
  // Stable sort: an inconsistent comparison of the caller's cannot make it read out of bounds.
  if (less) {
    std::stable_sort(pairs.begin(), pairs.end(),
                     [&](const SKV& a, const SKV& b) { return less(a.Key, a.Val, b.Key, b.Val); });
  }
  if (!fn) return;
  for (const SKV& p : pairs)
    if (!fn(p.Key, p.Val)) return;
}

}  // namespace wrapper
