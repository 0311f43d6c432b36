#include "platform/net/machine_names.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <sstream>

#include "platform/net/local_address.h"
#include "platform/net/name_case.h"

namespace platform::net {
namespace {

// The hosts file is read up to this size; a longer one is read only that far.
constexpr std::streamsize kMaxHostsFileBytes = 64 * 1024;

void AddOnce(std::vector<std::string>& names, std::string_view name) {
  for (const std::string& n : names) {
    if (EqualsNoCase(n, name)) return;
  }
  names.emplace_back(name);
}

std::string ReadHostsFile() {
  std::ifstream in("/etc/hosts", std::ios::binary);
  std::string text(static_cast<size_t>(kMaxHostsFileBytes), '\0');
  in.read(text.data(), kMaxHostsFileBytes);
  text.resize(static_cast<size_t>(in.gcount()));
  return text;
}

}  // namespace

bool IsOwnHostsAddress(std::string_view address) {
  const std::string text(address.substr(0, address.find('%')));  // a zone names the interface only
  sockaddr_in v4{};
  sockaddr_in6 v6{};
  if (::inet_pton(AF_INET, text.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    if ((ntohl(v4.sin_addr.s_addr) >> 24) == 0) return false;  // 0.0.0.0/8: "no address" in block lists
    return IsLocalAddress(reinterpret_cast<const sockaddr*>(&v4));
  }
  if (::inet_pton(AF_INET6, text.c_str(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    if (IN6_IS_ADDR_UNSPECIFIED(&v6.sin6_addr)) return false;
    return IsLocalAddress(reinterpret_cast<const sockaddr*>(&v6));
  }
  return false;
}

std::vector<std::string> MachineNamesFrom(std::string_view host_name, std::string_view hosts_file,
                                          const std::function<bool(std::string_view address)>& own_address) {
  std::vector<std::string> names;
  if (host_name.empty()) return names;
  AddOnce(names, host_name);
  const std::string_view short_name = host_name.substr(0, host_name.find('.'));
  if (short_name.empty()) return names;
  AddOnce(names, short_name);
  const std::string with_domain = std::string(short_name) + ".";
  std::istringstream lines{std::string(hosts_file)};
  for (std::string line; std::getline(lines, line);) {
    line = line.substr(0, line.find('#'));
    std::istringstream fields(line);
    std::string address;
    fields >> address;
    std::vector<std::string> line_names;
    for (std::string name; fields >> name;) line_names.push_back(std::move(name));
    const bool lists_host = std::any_of(line_names.begin(), line_names.end(), [&](const std::string& name) {
      return EqualsNoCase(name, host_name) || EqualsNoCase(name, short_name);
    });
    const bool own = !line_names.empty() && own_address(address);
    for (const std::string& name : line_names) {
      if (own || (lists_host && name.size() > with_domain.size() && StartsWithNoCase(name, with_domain))) {
        AddOnce(names, name);
      }
    }
  }
  return names;
}

std::vector<std::string> MachineNames() {
  char buf[HOST_NAME_MAX + 1] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return {};
  return MachineNamesFrom(buf, ReadHostsFile(), IsOwnHostsAddress);
}

}  // namespace platform::net
