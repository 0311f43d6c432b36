#include "host/facts/hardware_address.h"

#include <mutex>

#include "foundation/variant/sprintf.h"

namespace zuknet {
namespace {

std::mutex& ListerMutex() {
  static std::mutex mu;
  return mu;
}

InterfaceLister& Lister() {
  static InterfaceLister lister;
  return lister;
}

}  // namespace

void SetInterfaceLister(InterfaceLister lister) {
  std::lock_guard lock(ListerMutex());
  Lister() = std::move(lister);
}

utils::Bytes ChooseFirstMac(const std::vector<platform::net::NetInterface>& interfaces) {
  const platform::net::NetInterface* best = nullptr;
  for (const auto& ni : interfaces) {
    const auto& hw = ni.hardware_addr;
    if (hw.size() < 6 || (hw[0] == 0 && hw[1] == 0 && hw[2] == 0)) continue;
    if (best == nullptr || ni.index < best->index) best = &ni;
  }
  return best ? utils::Bytes(best->hardware_addr.begin(), best->hardware_addr.end()) : utils::Bytes{};
}

utils::Result<utils::Bytes> GetFirstMacEx() {
  InterfaceLister lister;
  {
    std::lock_guard lock(ListerMutex());
    lister = Lister();
  }
  std::vector<platform::net::NetInterface> interfaces;
  if (utils::Error err = lister ? lister(interfaces) : platform::net::ListInterfaces(interfaces))
    return {{}, err};
  return {ChooseFirstMac(interfaces), {}};
}

std::string GetFirstMacAsStringEx() {
  auto [mac, err] = GetFirstMacEx();
  if (err) return "";
  std::string out;
  for (size_t i = 0; i < mac.size(); ++i) {
    if (i) out += ':';
    out += utils::Sprintf("%02x", mac[i]);
  }
  return out;
}

}  // namespace zuknet
