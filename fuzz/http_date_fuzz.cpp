// HTTP dates from request headers (If-Modified-Since, If-Range): every text parses or is refused,
// never crashes; a date that parses is written back in the preferred form and reads as the same
// second. The first eight input bytes are also taken as a second of the years 0 to 9999, which
// must survive writing and reading.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http/http_date.h"

namespace {

constexpr int64_t kYear0 = -62167219200;      // 0000-01-01 00:00:00 UTC
constexpr int64_t kYear10000 = 253402300800;  // 10000-01-01 00:00:00 UTC

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const std::optional<int64_t> t = platform::http::ParseHttpDate(text)) {
    if (*t < kYear0 || *t >= kYear10000) __builtin_trap();
    if (platform::http::ParseHttpDate(platform::http::FormatHttpDate(*t)) != t) __builtin_trap();
  }
  if (size >= 8) {
    uint64_t raw = 0;
    std::memcpy(&raw, data, 8);
    const int64_t second = kYear0 + static_cast<int64_t>(raw % static_cast<uint64_t>(kYear10000 - kYear0));
    const std::string written = platform::http::FormatHttpDate(second);
    if (platform::http::ParseHttpDate(written) != second) __builtin_trap();
  }
  return 0;
}
