// GroupKeyText: a table key's "%v" text cut to its first max_chars characters (whole UTF-8
// sequences), as the pool's status texts show keys.
#pragma once

#include <cstddef>
#include <string>

#include "foundation/variant/variant.h"

namespace utils {

std::string GroupKeyText(const Variant& key, size_t max_chars);

}  // namespace utils
