// SliceIndex: the position of the first element of list equal to value (for Variants: same kind
// and equal contents, lists and maps element by element), or -1.
#pragma once

#include <cstddef>

namespace utils {

template <class List, class Value>
int SliceIndex(const List& list, const Value& value) {
  int i = 0;
  for (const auto& element : list) {
    if (element == value) return i;
    ++i;
  }
  return -1;
}

}  // namespace utils
