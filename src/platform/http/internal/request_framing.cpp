#include "platform/http/internal/request_framing.h"

#include <strings.h>

#include <string>

namespace platform::http::internal {
namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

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
      if (const std::string_view coding = Trim(field.substr(0, comma)); !coding.empty()) codings.push_back(coding);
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
