// zuknet: the device's first network hardware address, the source of the identity checksum.
// The interface list comes from the platform; tests replace it with SetInterfaceLister.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "foundation/core/error.h"
#include "foundation/variant/variant.h"
#include "platform/net/interfaces.h"

namespace zuknet {

using InterfaceLister = std::function<utils::Error(std::vector<platform::net::NetInterface>& out)>;

// Replaces the interface list (an empty function restores the platform's).
void SetInterfaceLister(InterfaceLister lister);

// Of the interfaces whose hardware address has at least 6 bytes and does not begin with three
// zero bytes, the one with the lowest index (the first listed wins a tie); empty when none.
utils::Bytes ChooseFirstMac(const std::vector<platform::net::NetInterface>& interfaces);

utils::Result<utils::Bytes> GetFirstMacEx();
// The address as lower-case hexadecimal pairs joined by ":"; "" when the look-up failed.
std::string GetFirstMacAsStringEx();

}  // namespace zuknet
