// The streaming multipart/form-data reader on bodies from a client: every input ends in parts
// or an error, never in a crash or a hang; the reader keeps its part cap and gives no more
// content than the body holds. The first input line is the boundary, the rest the body, handed
// out in reads of a size taken from the boundary's length.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/http/multipart_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t nl = input.find('\n');
  if (nl == std::string_view::npos || nl == 0) return 0;
  const std::string_view boundary = input.substr(0, nl);
  const std::string_view body = input.substr(nl + 1);

  platform::http::MultipartLimits limits;
  limits.max_parts = 16;
  limits.max_header_bytes = 512;
  const auto source = platform::http::NewMemoryBody(std::string(body), 1 + boundary.size() % 13);
  platform::http::MultipartReader reader(*source, boundary, limits);
  size_t parts = 0;
  uint64_t content = 0;
  for (;;) {
    platform::http::FormPart part;
    bool have = false;
    if (reader.NextPart(part, have) || !have) break;
    if (++parts > limits.max_parts) __builtin_trap();
    char buf[97];
    platform::os::Error err;
    while (size_t n = reader.ReadContent(buf, sizeof buf, err)) content += n;
  }
  if (content > body.size()) __builtin_trap();
  return 0;
}
