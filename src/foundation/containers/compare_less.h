// CompareLess: the default ordering of dynamic values used by the filtering lists of
// GSyncMapGroup. ICompareLess and ISearchVal are capabilities that an object stored as a value
// may add beside utils::Object to take part in that ordering and in searches.
#pragma once

#include "foundation/variant/variant.h"

namespace utils {

class ICompareLess {
 public:
  virtual ~ICompareLess() = default;
  // True when this value sorts before other.
  virtual bool CompareLess(const Variant& other) const = 0;
};

class ISearchVal {
 public:
  virtual ~ISearchVal() = default;
  // True when this value matches the search value.
  virtual bool SearchVal(const Variant& search) const = 0;
};

// lhs < rhs, decided by the first rule that applies:
//  1. lhs offers ICompareLess: its CompareLess(rhs);  2. rhs offers it: !rhs.CompareLess(lhs);
//  3. lhs a signed integer of up to 32 bits: compared with rhs converted to int32 (default 0);
//  4. lhs an int64: with rhs converted to int64;  5. lhs a float: with rhs converted to double and
//     then to float;  6. lhs a double: with rhs converted to double;
//  7. otherwise the "%v" texts of both, byte by byte.
bool CompareLess(const Variant& lhs, const Variant& rhs);

}  // namespace utils
