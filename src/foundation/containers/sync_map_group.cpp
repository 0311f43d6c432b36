#include "foundation/containers/sync_map_group.h"

#include <algorithm>
#include <vector>

#include "foundation/containers/compare_less.h"
#include "foundation/core/no_destructor.h"
#include "foundation/text/variant_convert.h"

namespace utils {

namespace {

// A caller's less need not be a strict weak order (CompareLess across kinds is not); std::sort
// may then run past the ends of the list, a merge sort stays within it.
template <class T, class Less>
void SortWith(std::vector<T>& items, Less&& less) {
  std::stable_sort(items.begin(), items.end(), std::forward<Less>(less));
}

bool MatchesSearch(const Variant& value, const Variant& search) {
  if (search.IsNone()) return true;
  const ObjectRef* obj = value.Get<ObjectRef>();
  const ISearchVal* s = obj ? As<const ISearchVal>(obj->get()) : nullptr;
  return s == nullptr || s->SearchVal(search);
}

const std::string& TextOrEmpty(const Variant& v) {
  static const std::string empty;
  const std::string* s = v.Get<std::string>();
  return s ? *s : empty;
}

}  // namespace

Variant GSyncMapGroup::Get(const Variant& key, const Variant& def) const {
  auto [value, ok] = storeMap_.Load(key);
  return ok ? value : def;
}

std::pair<Variant, bool> GSyncMapGroup::LoadOrStoreFunc2(const Variant& key, const Create& create,
                                                         const Release& release) {
  if (auto found = storeMap_.Load(key); found.second) return found;
  Variant candidate = create();
  auto result = storeMap_.LoadOrStore(key, candidate);
  if (result.second && release) release(candidate);
  return result;
}

void GSyncMapGroup::Clear() {
  storeMap_.Range([this](const Variant& key, const Variant&) {
    storeMap_.Delete(key);
    return true;
  });
}

int32_t GSyncMapGroup::AsInt32(const Variant& key, int32_t def) const {
  auto [value, ok] = storeMap_.Load(key);
  return ok ? GetInt32Value(value, def) : def;
}

std::string GSyncMapGroup::AsString(const Variant& key, std::string_view def) const {
  auto [value, ok] = storeMap_.Load(key);
  return ok ? GetStrValue(value, def) : std::string(def);
}

VariantList GSyncMapGroup::ListEx(const Filter& filter, const Less& less) const {
  VariantList out;
  storeMap_.Range([&](const Variant& key, const Variant& value) {
    if (!filter || filter(key, value)) out.push_back(value);
    return true;
  });
  if (less) SortWith(out, less);
  return out;
}

Variant GSyncMapGroup::PickFirst(const Filter& filter, const Less& less) const {
  VariantList list = ListEx(filter, less);
  return list.empty() ? Variant() : list.front();
}

void GSyncMapGroup::ListRangeV2(const Filter& filter, const PairLess& less, const Visit& fn) const {
  std::vector<std::pair<Variant, Variant>> pairs;
  storeMap_.Range([&](const Variant& key, const Variant& value) {
    if (!filter || filter(key, value)) pairs.emplace_back(key, value);
    return true;
  });
  if (less) {
    SortWith(pairs,
             [&less](const auto& a, const auto& b) { return less(a.first, a.second, b.first, b.second); });
  }
  for (const auto& [key, value] : pairs) {
    if (!fn(key, value)) break;
  }
}

VariantList GSyncMapGroup::FilterAndSort(const Variant& search) const {
  return ListEx([&search](const Variant&, const Variant& value) { return MatchesSearch(value, search); },
                [](const Variant& a, const Variant& b) { return CompareLess(a, b); });
}

void GSyncMapGroup::FilterAndSortRange(const Variant& search, const IndexVisit& fn) const {
  VariantList list = FilterAndSort(search);
  for (size_t i = 0; i < list.size(); ++i) {
    if (!fn(static_cast<int>(i), list[i])) break;
  }
}

std::string GSyncMapGroup::ValAsString(std::string_view sep, const Filter& filter, const Less& less) const {
  std::string out;
  bool first = true;
  for (const Variant& v : ListEx(filter, less)) {
    const std::string* s = v.Get<std::string>();
    if (s == nullptr) continue;
    if (!first) out.append(sep);
    out.append(*s);
    first = false;
  }
  return out;
}

std::string GSyncMapGroup::ValAsString2(std::string_view sep, const Filter& filter, int descending) const {
  // Values that are not text sort as the empty text; ValAsString leaves them out anyway.
  return ValAsString(sep, filter, [descending](const Variant& a, const Variant& b) {
    return descending == 0 ? TextOrEmpty(a) < TextOrEmpty(b) : TextOrEmpty(b) < TextOrEmpty(a);
  });
}

std::shared_ptr<GSyncMapGroup> GSyncMap::CheckGetGroup(const Variant& key) {
  if (auto [group, ok] = groups_.Load(key); ok) return group;
  return groups_.LoadOrStore(key, std::make_shared<GSyncMapGroup>()).first;
}

GSyncMap& DefaultGSyncMap() {
  static NoDestructor<GSyncMap> map;
  return *map;
}

}  // namespace utils
