#include "value/qj_value.h"

#include <algorithm>
#include <bit>

#include "value/json_escape.h"
#include "value/number_parse.h"
#include "value/value_cache.h"

namespace qjsvalue {

constinit QjValue SharedNull(KindNull, true);
constinit QjValue SharedTrue(KindTrue, true);
constinit QjValue SharedFalse(KindFalse, true);
constinit QjValue SharedNaN(KindNaN, true);
constinit QjValue SharedInf(KindInf, true);

QjValue* SharedNodeOf(ValueType kind) {
  switch (kind) {
    case KindNull: return &SharedNull;
    case KindTrue: return &SharedTrue;
    case KindFalse: return &SharedFalse;
    case KindNaN: return &SharedNaN;
    case KindInf: return &SharedInf;
    default: return nullptr;
  }
}

// ---- kind, scalar and payload ----

ValueCache* QjValue::OwnerCache() const { return cache_ != nullptr && cache_->root_ == this ? cache_ : nullptr; }

double QjValue::DoubleV() const { return std::bit_cast<double>(simple_); }

float QjValue::FloatV() const {
  float f;
  std::memcpy(&f, &simple_, sizeof f);
  return f;
}

void QjValue::SetDoubleV(double v) { SetSimpleV(std::bit_cast<uint64_t>(v)); }

std::string_view QjValue::NumberText() const {
  // The reader also keeps texts of numbers the double keeps where that costs no copy: such a
  // text carries nothing more.
  const std::string_view text = ReadNumberText();
  return text.empty() || QjCommonLib::DoubleKeepsNumber(text, DoubleV()) ? std::string_view() : text;
}

std::string_view QjValue::ReadNumberText() const {
  if (kind_ != KindDouble) return {};
  return {static_cast<const char*>(data_), size_};
}

void QjValue::SetFloatV(float v) {
  if (!IsShared()) std::memcpy(&simple_, &v, sizeof v);  // the first four bytes only
}

namespace {

// Keys of lists the node owns live on the heap, one allocation each, freed when the member goes
// (keys of lists a reader filled live in arena memory and go with the arena).
std::string_view HeapKey(std::string_view key) {
  if (key.empty()) return {};
  char* p = std::allocator<char>().allocate(key.size());
  std::memcpy(p, key.data(), key.size());
  return {p, key.size()};
}

void FreeKey(std::string_view key) {
  if (!key.empty()) std::allocator<char>().deallocate(const_cast<char*>(key.data()), key.size());
}

}  // namespace

void QjValue::ReleaseEntries(Releaser& r, bool cross_only) {
  if (kind_ == KindObject) {
    const bool heap_keys = static_cast<bool>(own_);
    for (strkv& m : Members()) {
      if (m.V != nullptr && !(cross_only && m.V->cache_ == cache_)) r.Unlink(cache_, m.V);
      if (heap_keys) FreeKey(m.K);
    }
  } else if (kind_ == KindArray) {
    for (QjValue* e : MutableElements())
      if (e != nullptr && !(cross_only && e->cache_ == cache_)) r.Unlink(cache_, e);
  }
  size_ = 0;
}

void QjValue::DropPayload() {
  if (kind_ == KindObject || kind_ == KindArray) {
    Releaser r;
    ReleaseEntries(r, false);
  }
  data_ = nullptr;
  size_ = 0;
  cap_ = 0;
  own_.reset();
  flags_ &= static_cast<uint8_t>(~kExternalBytes);
}

void QjValue::Own(std::shared_ptr<void> storage, void* data) {
  own_ = std::move(storage);
  data_ = data;
  flags_ &= static_cast<uint8_t>(~kExternalBytes);
  cache_->NoteOwnedStorage();
}

void QjValue::Reset(ValueType kind) {
  if (IsShared()) return;
  // Only a list the node owns is kept (emptied) for reuse; a reader's list goes with its keys.
  const bool keep_list = kind == kind_ && OwnsList();
  if (keep_list) {
    Releaser r;
    ReleaseEntries(r, false);
  } else {
    DropPayload();
  }
  kind_ = kind;
  ext_type_ = 0;
  flags_ &= static_cast<uint8_t>(~kKeysUnescaped);
}

void QjValue::Clear() {
  if (IsShared()) return;
  flags_ &= static_cast<uint8_t>(~kKeysUnescaped);
  const bool whole_arena = OwnerCache() != nullptr && cache_->OnlyRootHeld();
  Releaser r;
  // When nothing but handles on the root refers into the arena, every other node goes at once
  // below, and only the root's links into other arenas are dropped one by one.
  if (kind_ == KindObject || kind_ == KindArray) ReleaseEntries(r, whole_arena);
  if (!OwnsList()) {
    data_ = nullptr;
    cap_ = 0;
    own_.reset();
    flags_ &= static_cast<uint8_t>(~kExternalBytes);
  }
  size_ = 0;
  if (whole_arena) cache_->Recycle(1, r);
}

// ---- texts ----

std::string_view QjValue::fstrvalue() const {
  if (kind_ != KindString && kind_ != KindRawString) return {};
  return {static_cast<const char*>(data_), size_};
}

std::string_view QjValue::PlainText(std::string& scratch) const {
  const std::string_view stored = fstrvalue();
  if (kind_ != KindRawString || stored.find('\\') == std::string_view::npos) return stored;
  scratch.resize(stored.size());
  scratch.resize(QjCommonLib::UnEscapeInto(stored, scratch.data()));
  return scratch;
}

void QjValue::SetText(std::string_view text) {
  if (IsShared()) return;
  if (text.empty()) {
    DropPayload();
    return;
  }
  auto buf = std::make_shared_for_overwrite<char[]>(text.size());
  std::memcpy(buf.get(), text.data(), text.size());
  Own(buf, buf.get());
  size_ = static_cast<uint32_t>(text.size());
}

void QjValue::ShareText(const QjValue& src) {
  if (IsShared()) return;
  const std::string_view text = src.kind_ == KindDouble ? src.NumberText() : src.fstrvalue();
  if (src.own_) {
    Own(src.own_.Shared(), src.data_);
    size_ = static_cast<uint32_t>(text.size());
  } else if (src.cache_ == cache_) {
    SetArenaText(text.data(), text.size());
  } else {
    SetText(text);  // the text lives in the source's arena: a copy does not keep that alive
  }
}

void QjValue::ShareArenaText(std::string_view text) {
  if (IsShared()) return;
  if (!cache_->Holds(text.data(), text.size())) text = cache_->CopyText(text);
  SetArenaText(text.data(), text.size());
}

// ---- lists ----

std::span<strkv> QjValue::Members() const {
  if (kind_ != KindObject) return {};
  return {static_cast<strkv*>(data_), size_};
}

std::span<QjValue*> QjValue::MutableElements() const {
  if (kind_ != KindArray) return {};
  return {static_cast<QjValue**>(data_), size_};
}

std::span<QjValue* const> QjValue::Elements() const { return MutableElements(); }

void QjValue::LinkChild(QjValue* child) {
  if (child == nullptr || child->IsShared()) return;
  child->refs_.fetch_add(1, std::memory_order_relaxed);
  if (child->cache_ != cache_) {
    child->cache_->AddRef(nullptr);
    cache_->cross_links_.fetch_add(1, std::memory_order_relaxed);
  }
}

void QjValue::UnlinkChild(QjValue* child) { Releaser().Unlink(cache_, child); }

void QjValue::GrowList(size_t entry_size) {
  const size_t cap = std::max<size_t>(8, size_t{cap_} * 2);
  std::shared_ptr<void> storage;
  void* data;
  if (entry_size == sizeof(strkv)) {
    auto a = std::make_shared_for_overwrite<strkv[]>(cap);
    data = a.get();
    storage = std::move(a);
  } else {
    auto a = std::make_shared_for_overwrite<QjValue*[]>(cap);
    data = a.get();
    storage = std::move(a);
  }
  if (size_ > 0) std::memcpy(data, data_, size_ * entry_size);
  if (entry_size == sizeof(strkv) && !own_) {
    // A reader's list becomes the node's own: so do its keys.
    for (strkv& m : std::span(static_cast<strkv*>(data), size_)) m.K = HeapKey(m.K);
  }
  Own(std::move(storage), data);
  cap_ = static_cast<uint32_t>(cap);
}

void QjValue::AppendMember(std::string_view key, QjValue* node) {
  if (IsShared() || kind_ != KindObject) return;
  if (size_ == cap_ || !own_) GrowList(sizeof(strkv));
  LinkChild(node);
  static_cast<strkv*>(data_)[size_++] = strkv{HeapKey(key), node};
}

void QjValue::SetMemberValue(size_t i, QjValue* node) {
  if (IsShared() || i >= Count() || kind_ != KindObject) return;
  LinkChild(node);
  QjValue* old = std::exchange(static_cast<strkv*>(data_)[i].V, node);
  UnlinkChild(old);
}

void QjValue::RemoveMember(size_t i) {
  if (IsShared() || kind_ != KindObject || i >= size_) return;
  strkv* m = static_cast<strkv*>(data_);
  const strkv gone = m[i];
  std::move(m + i + 1, m + size_, m + i);
  --size_;
  if (own_) FreeKey(gone.K);
  UnlinkChild(gone.V);
}

void QjValue::AppendElement(QjValue* node) { InsertElement(Count(), node); }

void QjValue::SetElement(size_t i, QjValue* node) {
  if (IsShared() || kind_ != KindArray || i >= size_) return;
  LinkChild(node);
  QjValue* old = std::exchange(static_cast<QjValue**>(data_)[i], node);
  UnlinkChild(old);
}

void QjValue::InsertElement(size_t i, QjValue* node) {
  if (IsShared() || kind_ != KindArray) return;
  if (size_ == cap_) GrowList(sizeof(QjValue*));
  LinkChild(node);
  QjValue** e = static_cast<QjValue**>(data_);
  i = std::min<size_t>(i, size_);
  std::move_backward(e + i, e + size_, e + size_ + 1);
  e[i] = node;
  ++size_;
}

void QjValue::RemoveElement(size_t i) {
  if (IsShared() || kind_ != KindArray || i >= size_) return;
  QjValue** e = static_cast<QjValue**>(data_);
  QjValue* gone = e[i];
  std::move(e + i + 1, e + size_, e + i);
  --size_;
  UnlinkChild(gone);
}

// ---- attaching ready-made nodes ----

void QjValue::SetKeyValue(std::string_view key, QjValue* node) {
  if (IsShared()) return;
  int64_t index = 0;
  if (kind_ == KindArray && QjCommonLib::TryParseInt64(key, index) && index != -1) {
    SetIndexValue(static_cast<int32_t>(static_cast<uint32_t>(index)), node);
    return;
  }
  if (kind_ != KindObject) Reset(KindObject);
  fobject().TakePlainKey(key);
  const int i = fobject().indexByName(key);
  if (i >= 0) SetMemberValue(static_cast<size_t>(i), node);
  else AppendMember(key, node);
}

void QjValue::SetIndexValue(int32_t index, QjValue* node) {
  if (IsShared()) return;
  if (kind_ != KindArray) Reset(KindArray);
  if (index >= 0 && static_cast<uint32_t>(index) < size_) SetElement(static_cast<size_t>(index), node);
  else AppendElement(node);
}

// ---- VObject ----

bool VObject::keysUnescaped() const { return (n_.flags_ & QjValue::kKeysUnescaped) != 0; }
size_t VObject::Count() const { return n_.Members().size(); }
std::span<strkv> VObject::Members() const { return n_.Members(); }

std::string_view VObject::PlainKey(size_t i, std::string& scratch) const {
  const std::string_view k = n_.Members()[i].K;
  if (keysUnescaped() || k.find('\\') == std::string_view::npos) return k;
  scratch.resize(k.size());
  scratch.resize(QjCommonLib::UnEscapeInto(k, scratch.data()));
  return scratch;
}

int VObject::indexByName(std::string_view key) const {
  // Keys without a backslash are their own unescaped form. A stored key with one is compared in
  // its unescaped form, decoded on the fly: lookups never write the tree.
  const std::span<strkv> members = n_.Members();
  if (!keysUnescaped() && key.find('\\') == std::string_view::npos) {
    for (size_t i = 0; i < members.size(); ++i)
      if (members[i].K == key) return static_cast<int>(i);
  }
  std::string scratch;
  for (size_t i = 0; i < members.size(); ++i)
    if (PlainKey(i, scratch) == key) return static_cast<int>(i);
  return -1;
}

QjValue* VObject::ValueByName(std::string_view key) const {
  const int i = indexByName(key);
  return i < 0 ? nullptr : n_.Members()[static_cast<size_t>(i)].V;
}

void VObject::Remove(std::string_view key) { ExtractValue(key); }

ValueRef VObject::ExtractValue(std::string_view key) {
  const int i = indexByName(key);
  if (i < 0) return {};
  ValueRef v(n_.Members()[static_cast<size_t>(i)].V);
  n_.RemoveMember(static_cast<size_t>(i));
  return v;
}

void VObject::TakePlainKey(std::string_view key) {
  if (!keysUnescaped() && key.find('\\') != std::string_view::npos) UnEscapestrs();
}

void VObject::UnEscapestrs() {
  if (keysUnescaped() || n_.kind_ != KindObject) return;
  const bool heap_keys = static_cast<bool>(n_.own_);
  for (strkv& m : n_.Members()) {
    if (m.K.find('\\') == std::string_view::npos) continue;
    std::string scratch(m.K.size(), '\0');
    scratch.resize(QjCommonLib::UnEscapeInto(m.K, scratch.data()));
    if (heap_keys) {
      FreeKey(m.K);
      m.K = HeapKey(scratch);
    } else {
      m.K = n_.cache_->CopyText(scratch);
    }
  }
  n_.flags_ |= QjValue::kKeysUnescaped;
}

}  // namespace qjsvalue
