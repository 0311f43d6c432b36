// platform::net::MachineNames: the names under which this machine is reached, for a server that
// serves only requests addressed to it.
//
// They are the host name as gethostname reports it, the same without its domain (the part
// before the first dot), and the names that /etc/hosts gives it: every name of a line whose
// address is an address of this machine (a loopback address or one of its interfaces', never
// the unspecified 0.0.0.0 or ::), so a proxy in front of the device may name it by the name the
// operator wrote there ("127.0.1.1 plgdev.example.lan plgdev proxy.lan"), and the names with a
// domain on a line that lists the host name. The operator's own files, never a lookup on the
// network. The host name and the file are read at each call, so a renamed machine answers to
// its new name.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::net {

std::vector<std::string> MachineNames();

// Whether an address text of a hosts file line ("127.0.1.1", "::1", "fe80::1%eth0") is one of
// this machine's.
bool IsOwnHostsAddress(std::string_view address);

// The same from a given host name, the text of a hosts file and the test of its addresses.
std::vector<std::string> MachineNamesFrom(std::string_view host_name, std::string_view hosts_file,
                                          const std::function<bool(std::string_view address)>& own_address);

}  // namespace platform::net
