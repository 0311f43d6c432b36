#include "wrapper/strict_number.h"

#include <charconv>
#include <system_error>

#include "foundation/text/strings.h"
#include "foundation/text/variant_convert.h"

namespace wrapper {

std::optional<int64_t> StrictInt(std::string_view text, int bits) {
  const utils::NumParse<int64_t> r = utils::StrconvParseInt(text, 10, bits);
  if (r.err != utils::NumErr::None) return std::nullopt;
  return r.value;
}

std::optional<double> StrictFloat64(std::string_view text) { return utils::ParseFloat64(text); }

std::optional<float> StrictFloat32(std::string_view text) {
  // The double reader settles the syntax; the value is then read again at 32 bits so that it is
  // rounded once, and refused when a float cannot hold it.
  if (!utils::ParseFloat64(text)) return std::nullopt;
  std::string_view digits = text;
  if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
  float f = 0;
  const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), f);
  if (r.ec != std::errc() || r.ptr != digits.data() + digits.size()) return std::nullopt;
  return f;
}

}  // namespace wrapper
