// The multipart/form-data reader on bodies from a client: every input ends in a form or an
// error, never in a crash; a form keeps its caps and its contents lie inside the body. The
// first input line is the boundary, the rest the body.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/http/multipart_form.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t nl = input.find('\n');
  if (nl == std::string_view::npos || nl == 0) return 0;
  const std::string_view boundary = input.substr(0, nl);
  const std::string_view body = input.substr(nl + 1);

  platform::http::MultipartLimits limits;
  limits.max_parts = 16;
  limits.max_header_bytes = 512;
  limits.max_part_bytes = 2048;
  limits.max_total_bytes = 4096;
  platform::http::MultipartForm form;
  if (!platform::http::ReadMultipartForm(body, boundary, limits, form).empty()) {
    if (!form.Values().empty() || !form.Files().empty()) __builtin_trap();
    return 0;
  }
  uint64_t total = 0;
  for (const auto& [name, value] : form.Values()) total += value.size();
  for (const auto& [name, file] : form.Files()) {
    if (file.content.data() < body.data() || file.content.data() + file.content.size() > body.data() + body.size()) {
      __builtin_trap();
    }
    total += file.content.size();
  }
  if (form.Values().size() + form.Files().size() > limits.max_parts || total > limits.max_total_bytes) {
    __builtin_trap();
  }
  return 0;
}
