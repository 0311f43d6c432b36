// The strict number readers of SuperValue's typed getters: a whole text that is a decimal
// integer (optional sign, digits) within the width, or a decimal floating-point number that the
// width can hold. Anything else, a blank included, gives nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace wrapper {

std::optional<int64_t> StrictInt(std::string_view text, int bits);
std::optional<double> StrictFloat64(std::string_view text);
std::optional<float> StrictFloat32(std::string_view text);

}  // namespace wrapper
