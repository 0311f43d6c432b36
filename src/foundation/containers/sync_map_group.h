// GSyncMapGroup: one concurrent map (a SyncMap) of any keys to any values, with counting,
// typed getters, load-or-create, and lists with filter and sort. GSyncMap: a concurrent map of
// named groups, the home of the process's registries (the plug-in holders live in "plugs");
// DefaultGSyncMap is the process's own.
//
// Every single operation is atomic. The lists walk the map and are no snapshots: entries stored
// or deleted during the walk may or may not be seen, none is seen twice. Callbacks (filter, less,
// fn, create, release) run in the calling thread with no lock of the map held, so they may use
// the map themselves. Sorting is not stable: equal values come back in no fixed order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/containers/sync_map.h"
#include "foundation/variant/variant.h"

namespace utils {

class GSyncMapGroup {
 public:
  using Filter = std::function<bool(const Variant& key, const Variant& value)>;
  using Less = std::function<bool(const Variant& a, const Variant& b)>;
  using PairLess = std::function<bool(const Variant& key1, const Variant& value1, const Variant& key2,
                                      const Variant& value2)>;
  using Visit = std::function<bool(const Variant& key, const Variant& value)>;  // false stops
  using IndexVisit = std::function<bool(int index, const Variant& value)>;      // false stops
  using Create = std::function<Variant()>;
  using Release = std::function<void(const Variant& value)>;

  void Set(const Variant& key, Variant value) { storeMap_.Store(key, std::move(value)); }
  void Store(const Variant& key, Variant value) { Set(key, std::move(value)); }
  Variant Get(const Variant& key, const Variant& def) const;
  bool Contain(const Variant& key) const { return storeMap_.Load(key).second; }
  size_t Count() const { return SyncMapLength(storeMap_); }
  std::pair<Variant, bool> LoadOrStore(const Variant& key, Variant value) {
    return storeMap_.LoadOrStore(key, std::move(value));
  }

  // (stored value, true) when the key is present. Otherwise calls create() (no lock held, so it
  // may run in several threads at once for one key) and offers its candidate: (candidate, false)
  // when it was stored; when another thread stored first, (that value, true) and release (when
  // given) gets the candidate that lost.
  std::pair<Variant, bool> LoadOrStoreFunc2(const Variant& key, const Create& create, const Release& release);
  Variant LoadOrStoreFunc(const Variant& key, const Create& create, const Release& release) {
    return LoadOrStoreFunc2(key, create, release).first;
  }

  void Remove(const Variant& key) { storeMap_.Delete(key); }
  bool RemoveEx(const Variant& key) { return storeMap_.LoadAndDelete(key).second; }
  std::pair<Variant, bool> RemoveAndGet(const Variant& key) { return storeMap_.LoadAndDelete(key); }
  void Clear();  // deletes every key the walk meets

  // The value converted by GetInt32Value / GetStrValue with the default; the default when absent.
  int32_t AsInt32(const Variant& key, int32_t def) const;
  std::string AsString(const Variant& key, std::string_view def) const;

  void Range(const Visit& fn) const { storeMap_.Range(fn); }

  VariantList List() const { return ListEx(nullptr, nullptr); }
  VariantList ListSorted(const Less& less) const { return ListEx(nullptr, less); }
  // The values the filter accepts (all without a filter), sorted with less when given, else in
  // walk order.
  VariantList ListEx(const Filter& filter, const Less& less) const;
  // The first value of ListEx(filter, less); none when that list is empty.
  Variant PickFirst(const Filter& filter, const Less& less) const;
  // Collects the accepted pairs, sorts them with less when given, then calls fn for each in that
  // order until it returns false.
  void ListRangeV2(const Filter& filter, const PairLess& less, const Visit& fn) const;

  // The values matching search (every value when search is none; a value matches unless it offers
  // ISearchVal and that answers false), sorted with CompareLess.
  VariantList FilterAndSort(const Variant& search) const;
  void FilterAndSortRange(const Variant& search, const IndexVisit& fn) const;

  // The text values of ListEx(filter, less) joined with sep; values that are not text are skipped
  // and get no separator.
  std::string ValAsString(std::string_view sep, const Filter& filter, const Less& less) const;
  // ValAsString sorted by the texts' bytes: ascending when descending is 0, else descending.
  std::string ValAsString2(std::string_view sep, const Filter& filter, int descending) const;

 private:
  SyncMap storeMap_;
};

class GSyncMap {
 public:
  // The group stored under key, made and stored when absent; concurrent callers get one group.
  std::shared_ptr<GSyncMapGroup> CheckGetGroup(const Variant& key);

 private:
  TypedSyncMap<Variant, std::shared_ptr<GSyncMapGroup>> groups_;
};

// The process-wide map of named groups (made on first use, never destroyed); the registries of
// the host are groups of it.
GSyncMap& DefaultGSyncMap();

}  // namespace utils
