#include "platform/http/internal/request_framing.h"

#include <strings.h>

#include <string>

#include "platform/text/trim.h"

namespace platform::http::internal {
namespace {

bool IsChunked(std::string_view coding) {
  constexpr std::string_view kChunked = "chunked";
  return coding.size() == kChunked.size() && strncasecmp(coding.data(), kChunked.data(), kChunked.size()) == 0;
}

}  // namespace

int CheckRequestFraming(const std::vector<std::string_view>& transfer_encodings) {
  if (transfer_encodings.empty()) return 0;
  std::vector<std::string_view> codings;
  for (std::string_view field : transfer_encodings) {
    for (;;) {
      const size_t comma = field.find(',');
      if (const std::string_view coding = text::Trim(field.substr(0, comma), text::kHeaderBlanks); !coding.empty()) codings.push_back(coding);
      if (comma == std::string_view::npos) break;
      field.remove_prefix(comma + 1);
    }
  }
  if (codings.empty() || !IsChunked(codings.back())) return 400;
  for (size_t i = 0; i + 1 < codings.size(); ++i) {
    if (IsChunked(codings[i])) return 400;  // chunked applied twice
  }
  return codings.size() == 1 ? 0 : 501;
}

}  // namespace platform::http::internal
