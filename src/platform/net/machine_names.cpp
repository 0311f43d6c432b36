#include "platform/net/machine_names.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <sstream>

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

std::vector<std::string> MachineNamesFrom(std::string_view host_name, std::string_view hosts_file) {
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
    if (!lists_host) continue;
    for (const std::string& name : line_names) {
      if (name.size() > with_domain.size() && StartsWithNoCase(name, with_domain)) AddOnce(names, name);
    }
  }
  return names;
}

std::vector<std::string> MachineNames() {
  char buf[HOST_NAME_MAX + 1] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return {};
  return MachineNamesFrom(buf, ReadHostsFile());
}

}  // namespace platform::net
