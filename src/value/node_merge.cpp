// Merging one value tree into another.
#include <string>
#include <vector>

#include "value/qj_value.h"
#include "value/value_cache.h"

namespace qjsvalue {
namespace {

bool IsContainer(const QjValue* n) { return n->Type() == KindObject || n->Type() == KindArray; }

ValueRef CopyOf(QjValue* n, ValueCache* arena) { return n != nullptr ? n->clone(arena) : ValueRef(); }

// Merges the members of s into d; path is the slash-joined path of d ("" at the top).
void mergeObject(const std::string& path, QjValue& d, QjValue& s, const MergeFunc& fn) {
  const size_t n = s.Count();
  for (size_t i = 0; i < n && i < s.Count(); ++i) {
    const strkv m = s.Members()[i];
    std::string scratch;
    const std::string_view key = s.fobject().PlainKey(i, scratch);  // the text the key stands for
    d.fobject().TakePlainKey(key);
    const int j = d.fobject().indexByName(key);
    if (j < 0) {
      ValueRef copy = CopyOf(m.V, d.HomeCache());
      d.SetKeyValue(key, copy.get());
      continue;
    }
    QjValue* dv = d.Members()[static_cast<size_t>(j)].V;
    const std::string member_path = path.empty() ? std::string(key) : path + "/" + std::string(key);
    const MergeOp op = fn ? fn(member_path, dv, m.V) : MergeCombine;
    if (op == MergeReplace) {
      if (dv != nullptr) dv->Reset(KindNull);
      ValueRef copy = CopyOf(m.V, d.HomeCache());
      d.SetMemberValue(static_cast<size_t>(j), copy.get());
    } else if (op == MergeCombine) {
      if (dv != nullptr && IsContainer(dv)) {
        if (m.V != nullptr) mergeObject(member_path, *dv, *m.V, fn);
        continue;
      }
      ValueRef before = CopyOf(dv, d.HomeCache());
      ValueRef added = CopyOf(m.V, d.HomeCache());
      if (dv == nullptr || dv->IsShared()) {
        // A shared node never changes: the member gets a new array instead.
        ValueRef both = NodeFrom(d.HomeCache(), KindArray);
        d.SetMemberValue(static_cast<size_t>(j), both.get());
        dv = both.get();
      } else {
        dv->Reset(KindArray);
      }
      dv->AppendElement(before.get());
      dv->AppendElement(added.get());
    }
  }
}

}  // namespace

void QjValue::MergeWith(QjValue* source, const MergeFunc& fn) {
  if (source == nullptr || source->kind_ != kind_ || !IsContainer(this)) return;
  if (kind_ == KindObject) {
    mergeObject(std::string(), *this, *source, fn);
    return;
  }
  const size_t before = Count();
  std::vector<ValueRef> added;
  for (QjValue* e : source->Elements()) {
    bool present = false;
    for (size_t i = 0; i < before && !present; ++i) {
      QjValue* have = Elements()[i];
      present = have != nullptr ? have->Equal(e) : e == nullptr;
    }
    if (!present) added.push_back(CopyOf(e, cache_));
  }
  for (const ValueRef& e : added) AppendElement(e.get());
}

}  // namespace qjsvalue
