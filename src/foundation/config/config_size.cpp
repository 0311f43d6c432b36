#include "foundation/config/config_size.h"

#include <limits>

namespace utils {
namespace size_text {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The power of 1024 a unit stands for; none for a text that is no unit ("" is 0).
std::optional<int> UnitPower(std::string_view unit) {
  if (unit.empty()) return 0;
  int power = 0;
  switch (Lower(unit[0])) {
    case 'k': power = 1; break;
    case 'm': power = 2; break;
    case 'g': power = 3; break;
    default: return std::nullopt;
  }
  unit.remove_prefix(1);
  if (unit.empty()) return power;
  if (unit.size() == 1 && Lower(unit[0]) == 'b') return power;
  if (unit.size() == 2 && Lower(unit[0]) == 'i' && Lower(unit[1]) == 'b') return power;
  return std::nullopt;
}

}  // namespace size_text

std::optional<int64_t> ParseSizeText(std::string_view text) {
  using size_text::IsBlank;
  using size_text::UnitPower;
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  size_t digits = 0;
  uint64_t n = 0;
  constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
    const auto digit = static_cast<uint64_t>(text[digits] - '0');
    if (n > (kMax - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  std::string_view unit = text.substr(digits);
  while (!unit.empty() && IsBlank(unit.front())) unit.remove_prefix(1);
  const std::optional<int> power = UnitPower(unit);
  if (!power) return std::nullopt;
  for (int i = 0; i < *power; ++i) {
    if (n > kMax / 1024) return std::nullopt;
    n *= 1024;
  }
  return static_cast<int64_t>(n);
}

}  // namespace utils
