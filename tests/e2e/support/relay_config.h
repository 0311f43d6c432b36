// RelayConfig: the relay configuration of examples/plugs/gnss-relay.json (a TCP client to the
// caster, a TCP server for local receivers, a shared subscriber for their uplink), pointed at a
// caster stand-in and a local port on 127.0.0.1.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "support/temp_dir.h"

namespace e2e {

inline std::string RelayConfig(uint16_t caster, uint16_t local) {
  std::string conf = testsupport::ReadText(std::string(PLGHOST_EXAMPLES_DIR) + "/plugs/gnss-relay.json");
  for (const auto& [from, to] :
       {std::pair{std::string("127.0.0.1:2101"), caster}, {"127.0.0.1:9901", local}}) {
    const size_t at = conf.find(from);
    if (at != std::string::npos) conf.replace(at, from.size(), "127.0.0.1:" + std::to_string(to));
  }
  return conf;
}

}  // namespace e2e
