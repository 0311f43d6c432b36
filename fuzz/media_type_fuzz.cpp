// Content-Type and Content-Disposition values from clients: every value parses or is refused,
// never crashes; what parses has a lower-case type and lower-case parameter names, and parsing
// a value twice gives the same result. IsJSONMediaType decides on every value.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/http/media_type.h"

namespace {

bool HasUpper(std::string_view s) {
  for (const char c : s) {
    if (std::isupper(static_cast<unsigned char>(c))) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view value(reinterpret_cast<const char*>(data), size);
  platform::http::MediaType first;
  const platform::os::Error error = platform::http::ParseMediaType(value, first);
  // A value that does not parse is invalid input, never a failure of another kind.
  if (error && !error.Is(platform::os::ErrorKind::kInvalidInput)) __builtin_trap();
  if (!error) {
    if (first.type.empty() || HasUpper(first.type)) __builtin_trap();
    for (const auto& [name, param] : first.params) {
      if (name.empty() || HasUpper(name)) __builtin_trap();
    }
    platform::http::MediaType again;
    if (platform::http::ParseMediaType(value, again) || again.type != first.type ||
        again.params != first.params) {
      __builtin_trap();
    }
  }
  (void)platform::http::IsJSONMediaType(value);
  return 0;
}
