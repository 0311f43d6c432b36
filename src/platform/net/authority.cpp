#include "platform/net/authority.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>

namespace platform::net {
namespace {

// An IPv6 address, with an optional zone after "%" (letters, digits and "-._~").
bool IsIpv6Literal(std::string_view text) {
  const size_t zone = text.find('%');
  const std::string address(text.substr(0, zone));
  if (zone != std::string_view::npos) {
    const std::string_view id = text.substr(zone + 1);
    const bool plain = !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' || c == '~';
    });
    if (!plain) return false;
  }
  in6_addr scratch{};
  return inet_pton(AF_INET6, address.c_str(), &scratch) == 1;
}

}  // namespace

os::Error ParseAuthority(std::string_view text, Authority& out) {
  const auto refused = [&](std::string_view why) {
    return os::Error::New(os::ErrorKind::kInvalidInput,
                          "address " + std::string(text) + ": " + std::string(why));
  };
  out = Authority{};
  std::string_view rest;
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    if (close == std::string_view::npos) return refused("bad brackets");
    const std::string_view literal = text.substr(1, close - 1);
    if (!IsIpv6Literal(literal)) return refused("brackets hold no IPv6 address");
    out.host.assign(literal);
    rest = text.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return refused("unexpected text after \"]\"");
  } else {
    if (text.find_first_of("[]") != std::string_view::npos) return refused("bad brackets");
    const size_t colon = text.find(':');
    const std::string_view host = text.substr(0, colon);
    out.host.assign(host);
    rest = colon == std::string_view::npos ? std::string_view() : text.substr(colon);
  }
  if (rest.empty()) return {};
  rest.remove_prefix(1);  // the colon
  if (rest.find(':') != std::string_view::npos) return refused("too many colons");
  out.port.assign(rest);
  out.port_given = true;
  return {};
}

}  // namespace platform::net
