// Keys of the runtime's tables (pool groups, signals, wheel task ids) are dynamic values,
// equal when they have the same kind and equal contents. GroupKeyHash hashes them consistently
// with that equality; GroupKeyText gives a key's "%v" text cut to its first max characters.
#pragma once

#include <cstddef>
#include <string>

#include "foundation/variant.h"

namespace utils {

struct GroupKeyHash {
  size_t operator()(const Variant& key) const;
};

std::string GroupKeyText(const Variant& key, size_t max_chars);

}  // namespace utils
