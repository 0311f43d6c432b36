// std::hash<utils::Variant>: lets a Variant be the key of a hashed container. Consistent with
// Variant's ==: values of equal kind and value hash alike (0.0 and -0.0 included, errors by their
// text since equal errors share one text, references by address), and the kind takes part, so the
// text "1" and the integer 1 are different keys.
#pragma once

#include <cstddef>
#include <functional>

#include "foundation/variant/variant.h"

namespace std {

template <>
struct hash<utils::Variant> {
  size_t operator()(const utils::Variant& v) const noexcept;
};

}  // namespace std
