// URLs, request targets and queries from clients and from redirects: every text parses or is
// refused, never crashes. Escaping then unescaping gives the text back; a target the client
// builds from a URL holds no byte a request line may not carry; every redirect resolves against
// a URL that parses, and what it gives is held to the same rules. The input's first line is the
// base URL, the rest the text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/http/url.h"

namespace {

namespace http = platform::http;

bool FitsRequestLine(std::string_view s) {
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c >= 0x7f) return false;
  }
  return true;
}

void CheckEscapes(std::string_view text) {
  std::string back;
  if (http::Unescape(http::QueryEscape(text), http::EscapeMode::kQuery, back) || back != text) {
    __builtin_trap();
  }
  if (http::Unescape(http::PathEscape(text), http::EscapeMode::kPath, back) || back != text) {
    __builtin_trap();
  }
}

void CheckUrl(std::string_view url) {
  http::HttpUrl parsed;
  if (const platform::os::Error error = http::ParseHttpUrl(url, parsed)) {
    // A URL that does not parse is invalid input (a port beyond its range out of range), never a
    // failure of another kind.
    if (!error.Is(platform::os::ErrorKind::kInvalidInput) && !error.Is(platform::os::ErrorKind::kOutOfRange)) {
      __builtin_trap();
    }
    return;
  }
  if (parsed.host.empty() || parsed.port.empty() || parsed.target.empty() || parsed.target.front() != '/') {
    __builtin_trap();
  }
  if (!FitsRequestLine(parsed.target) || !FitsRequestLine(parsed.authority)) __builtin_trap();
  if (!parsed.has_user && (!parsed.user.empty() || !parsed.password.empty())) __builtin_trap();
  if (parsed.has_user) (void)http::BasicAuthorization(parsed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t nl = input.find('\n');
  const std::string_view base = nl == std::string_view::npos ? std::string_view() : input.substr(0, nl);
  const std::string_view text = nl == std::string_view::npos ? input : input.substr(nl + 1);

  CheckEscapes(text);
  std::string decoded;
  (void)http::Unescape(text, http::EscapeMode::kQuery, decoded);
  http::QueryValues query;
  (void)http::ParseQuery(text, query);
  for (const auto& [name, value] : query.Pairs()) {
    if (query.Get(name).empty() && !query.Has(name)) __builtin_trap();
  }
  http::RequestTarget target;
  if (!http::ParseRequestTarget(text, target) && target.path.empty()) __builtin_trap();
  CheckUrl(text);

  http::HttpUrl parsed_base;
  if (!base.empty() && !http::ParseHttpUrl(base, parsed_base)) {
    std::string resolved;
    if (http::ResolveReference(base, text, resolved)) __builtin_trap();
    CheckUrl(resolved);
  }
  return 0;
}
