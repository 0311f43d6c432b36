// platform::net::MachineNames: the names under which this machine is reached, for a server that
// serves only requests addressed to it.
//
// They are the host name as gethostname reports it, the same without its domain (the part
// before the first dot), and the host name with a domain where /etc/hosts lists the two on one
// line ("127.0.1.1 plgdev.example.lan plgdev"): the operator's own files, never a lookup on the
// network. The host name is read at each call, so a renamed machine answers to its new name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::net {

std::vector<std::string> MachineNames();

// The same from a given host name and the text of a hosts file.
std::vector<std::string> MachineNamesFrom(std::string_view host_name, std::string_view hosts_file);

}  // namespace platform::net
