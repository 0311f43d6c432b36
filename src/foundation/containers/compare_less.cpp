#include "foundation/containers/compare_less.h"

#include "foundation/text/variant_convert.h"

namespace utils {

namespace {

const ICompareLess* Comparable(const Variant& v) {
  const ObjectRef* obj = v.Get<ObjectRef>();
  return obj ? As<const ICompareLess>(obj->get()) : nullptr;
}

}  // namespace

bool CompareLess(const Variant& lhs, const Variant& rhs) {
  if (const ICompareLess* c = Comparable(lhs)) return c->CompareLess(rhs);
  if (const ICompareLess* c = Comparable(rhs)) return !c->CompareLess(lhs);
  switch (lhs.kind()) {
    case Variant::Kind::Int8:
    case Variant::Kind::Int16:
    case Variant::Kind::Int32:
      return lhs.AsInt64() < GetInt32Value(rhs, 0);
    case Variant::Kind::Int64:
      return lhs.AsInt64() < GetInt64Value(rhs, 0);
    case Variant::Kind::Float32:
      return *lhs.Get<float>() < static_cast<float>(GetFloat64Value(rhs, 0));
    case Variant::Kind::Float64:
      return *lhs.Get<double>() < GetFloat64Value(rhs, 0);
    default:
      return lhs.String() < rhs.String();
  }
}

}  // namespace utils
