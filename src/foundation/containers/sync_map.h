// SyncMap: a concurrent map for keys that are written once and read many times from many threads.
// Every operation is safe from any thread; none fails (an absent key is reported by the found
// flag). A key is equal to another when it has the same kind and value (Variant's ==).
//
// How it works: readers look into an immutable snapshot (`read`) without taking the map's lock.
// New keys go into `dirty`, a locked map that holds every live key while the snapshot lacks some
// (`amended`). Each lookup that has to go past the snapshot into `dirty` counts a miss; once the
// misses reach the number of keys in `dirty`, `dirty` becomes the new snapshot. Each key has one
// entry object shared by the snapshot and `dirty`, whose value cell is swapped atomically, so a
// store to a settled key and a deletion race safely without the lock. A deleted key keeps an empty
// entry in the snapshot; when `dirty` is rebuilt such entries become "expunged" and are left out.
//
// Range calls its function without any lock held, over the snapshot taken when it starts: entries
// stored or deleted meanwhile may or may not be seen, and none is seen twice. The function may use
// the map.
//
// TypedSyncMap<K, V> is the same map for fixed key and value types; SyncMap holds any key and value.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "foundation/core/atomic_shared.h"
#include "foundation/variant/variant.h"
#include "foundation/variant/variant_hash.h"

namespace utils {

template <class K, class V, class Hash = std::hash<K>>
class TypedSyncMap {
 public:
  TypedSyncMap() = default;
  TypedSyncMap(const TypedSyncMap&) = delete;
  TypedSyncMap& operator=(const TypedSyncMap&) = delete;

  // (value, true) when the key is present, else (V{}, false).
  std::pair<V, bool> Load(const K& key) const {
    EntryRef e = Find(key, false);
    return e ? e->Load() : std::pair<V, bool>{V{}, false};
  }

  // Sets the value, adding the key when absent.
  void Store(const K& key, V value) {
    Cell cell = std::make_shared<const V>(std::move(value));
    auto read = Snapshot();
    if (auto e = FindIn(read->m, key); e && e->TrySwap(cell)) return;
    std::lock_guard lock(mu_);
    read = Snapshot();
    if (auto e = FindIn(read->m, key)) {
      if (e->UnexpungeLocked()) (*dirty_)[key] = e;
      e->p.store(std::move(cell));
    } else if (auto d = FindIn(dirty_, key)) {
      d->p.store(std::move(cell));
    } else {
      AddNewLocked(key, std::move(cell));
    }
  }

  // (existing value, true) when the key is present, changing nothing; else stores the value and
  // gives it back with false.
  std::pair<V, bool> LoadOrStore(const K& key, V value) {
    auto read = Snapshot();
    if (auto e = FindIn(read->m, key)) {
      if (auto r = e->TryLoadOrStore(value); r.settled) return {std::move(r.value), r.loaded};
    }
    std::lock_guard lock(mu_);
    read = Snapshot();
    if (auto e = FindIn(read->m, key)) {
      if (e->UnexpungeLocked()) (*dirty_)[key] = e;
      auto r = e->TryLoadOrStore(std::move(value));
      return {std::move(r.value), r.loaded};
    }
    if (auto d = FindIn(dirty_, key)) {
      auto r = d->TryLoadOrStore(std::move(value));
      MissLocked();
      return {std::move(r.value), r.loaded};
    }
    AddNewLocked(key, std::make_shared<const V>(value));
    return {std::move(value), false};
  }

  // Removes the key: (previous value, true), or (V{}, false) when it was absent.
  std::pair<V, bool> LoadAndDelete(const K& key) {
    EntryRef e = Find(key, true);
    return e ? e->Delete() : std::pair<V, bool>{V{}, false};
  }

  void Delete(const K& key) { LoadAndDelete(key); }

  // Calls fn(key, value) for each entry until it returns false.
  template <class Fn>
  void Range(Fn&& fn) const {
    auto read = Snapshot();
    if (read->amended) {
      std::lock_guard lock(mu_);
      read = Snapshot();
      if (read->amended) {
        read = std::make_shared<const ReadOnly>(ReadOnly{std::move(dirty_), false});
        read_.store(read);
        misses_ = 0;
      }
    }
    for (const auto& [key, e] : *read->m) {
      auto [value, ok] = e->Load();
      if (ok && !fn(key, value)) break;
    }
  }

 private:
  using Cell = std::shared_ptr<const V>;  // null: deleted; Expunged(): deleted and not in dirty_

  struct LoadOrStoreResult {
    V value{};
    bool loaded = false;
    bool settled = false;  // false: the entry is expunged and the caller must take the lock
  };

  struct Entry {
    explicit Entry(Cell c) : p(std::move(c)) {}
    AtomicShared<const V> p;

    std::pair<V, bool> Load() const {
      Cell c = p.load();
      if (!c || c == Expunged()) return {V{}, false};
      return {*c, true};
    }
    // Replaces the cell unless the entry is expunged.
    bool TrySwap(const Cell& cell) {
      Cell c = p.load();
      while (c != Expunged()) {
        if (p.compare_exchange(c, cell)) return true;
      }
      return false;
    }
    // Under mu_: an expunged entry becomes a deleted one; true when it was expunged.
    bool UnexpungeLocked() {
      Cell c = Expunged();
      return p.compare_exchange(c, nullptr);
    }
    LoadOrStoreResult TryLoadOrStore(V value) {
      Cell c = p.load();
      Cell mine;
      while (c != Expunged()) {
        if (c) return {*c, true, true};
        if (!mine) mine = std::make_shared<const V>(value);
        if (p.compare_exchange(c, mine)) return {std::move(value), false, true};
      }
      return {};
    }
    std::pair<V, bool> Delete() {
      Cell c = p.load();
      while (c && c != Expunged()) {
        if (p.compare_exchange(c, nullptr)) return {*c, true};
      }
      return {V{}, false};
    }
    // Under mu_: a deleted entry becomes expunged; true when it is (now) expunged.
    bool TryExpungeLocked() {
      Cell c = p.load();
      while (!c) {
        if (p.compare_exchange(c, Expunged())) return true;
      }
      return c == Expunged();
    }
  };

  using EntryRef = std::shared_ptr<Entry>;
  using Table = std::unordered_map<K, EntryRef, Hash>;
  using TableRef = std::shared_ptr<Table>;

  struct ReadOnly {
    TableRef m;            // never changed once published
    bool amended = false;  // dirty_ holds keys that m lacks
  };

  static const Cell& Expunged() {
    static const Cell marker = std::make_shared<const V>();
    return marker;
  }

  // The entry of the key in t; null when t is absent or lacks the key.
  static EntryRef FindIn(const TableRef& t, const K& key) {
    if (!t) return nullptr;
    auto it = t->find(key);
    return it == t->end() ? nullptr : it->second;
  }

  std::shared_ptr<const ReadOnly> Snapshot() const {
    auto read = read_.load();
    if (read) return read;
    static const auto empty = std::make_shared<const ReadOnly>(ReadOnly{std::make_shared<Table>(), false});
    return empty;
  }

  // The key's entry, from the snapshot or else from dirty_ (counting a miss); a key found only in
  // dirty_ is removed from it when erase is set.
  EntryRef Find(const K& key, bool erase) const {
    auto read = Snapshot();
    EntryRef e = FindIn(read->m, key);
    if (!e && read->amended) {
      std::lock_guard lock(mu_);
      read = Snapshot();
      e = FindIn(read->m, key);
      if (!e && read->amended) {
        e = FindIn(dirty_, key);
        if (erase) dirty_->erase(key);
        MissLocked();
      }
    }
    return e;
  }

  // Under mu_: a key in neither map.
  void AddNewLocked(const K& key, Cell cell) {
    auto read = Snapshot();
    if (!read->amended) {
      BuildDirtyLocked(*read->m);
      read_.store(std::make_shared<const ReadOnly>(ReadOnly{read->m, true}));
    }
    dirty_->emplace(key, std::make_shared<Entry>(std::move(cell)));
  }

  void BuildDirtyLocked(const Table& snapshot) {
    if (dirty_) return;
    dirty_ = std::make_shared<Table>();
    dirty_->reserve(snapshot.size());
    for (const auto& [key, e] : snapshot) {
      if (!e->TryExpungeLocked()) dirty_->emplace(key, e);
    }
  }

  void MissLocked() const {
    if (++misses_ < dirty_->size()) return;
    read_.store(std::make_shared<const ReadOnly>(ReadOnly{std::move(dirty_), false}));
    misses_ = 0;
  }

  // Lookups record misses and promote dirty_, so even the const operations change these.
  mutable std::mutex mu_;                      // guards dirty_, misses_, replacing read_
  mutable AtomicShared<const ReadOnly> read_;  // null: an empty snapshot
  mutable TableRef dirty_;                     // null while the snapshot is complete
  mutable size_t misses_ = 0;
};

using SyncMap = TypedSyncMap<Variant, Variant>;

// The number of entries, counted by walking the map.
template <class K, class V, class H>
size_t SyncMapLength(const TypedSyncMap<K, V, H>& m) {
  size_t n = 0;
  m.Range([&n](const K&, const V&) {
    ++n;
    return true;
  });
  return n;
}

}  // namespace utils
